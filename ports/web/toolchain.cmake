# Build of the web program (WebAssembly for a web page) with Debian's
# Emscripten, against the libraries that ports/web/deps.sh builds:
#
#   bash ports/web/deps.sh
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake
#   cmake --build build-web        # quarryclash.js/.wasm/.data, quarryclash-web.zip
#
# The libraries' folder is QC_WEB_DEPS (cache or environment), by default
# build-deps-web/ in the source tree. Its emscripten/bin/ has emcc and the
# other tools wrapped with the private configuration and cache that
# ports/web/deps.sh made, so that every compile and link here uses them.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchain-folder.cmake")
qc_toolchain_folder(QC_WEB_DEPS build-deps-web "web libraries" ports/web/deps.sh
                    "Libraries of the web build" include/SDL/SDL_ttf.h emscripten/bin/emcc)

set(qc_em "${QC_WEB_DEPS}/emscripten/bin")
# for what Emscripten's own toolchain file runs while configuring
set(ENV{EM_CONFIG} "${QC_WEB_DEPS}/emscripten/config")
set(ENV{NODE_PATH} "/usr/share/nodejs")
set(CMAKE_C_COMPILER "${qc_em}/emcc" CACHE FILEPATH "emcc")
set(CMAKE_CXX_COMPILER "${qc_em}/em++" CACHE FILEPATH "em++")
set(CMAKE_AR "${qc_em}/emar" CACHE FILEPATH "emar")
set(CMAKE_RANLIB "${qc_em}/emranlib" CACHE FILEPATH "emranlib")
find_program(qc_emcc_real emcc REQUIRED)
get_filename_component(qc_emcc_real "${qc_emcc_real}" REALPATH)
get_filename_component(qc_emscripten_root "${qc_emcc_real}" DIRECTORY)
set(EMSCRIPTEN_ROOT_PATH "${qc_emscripten_root}")
include("${qc_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

# The libraries' folder out of the objects too (the top CMakeLists.txt maps
# the source and build folders): the release files must be the same bytes
# wherever they are built.
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${QC_WEB_DEPS}=deps")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${QC_WEB_DEPS}=deps")
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")

set(CMAKE_FIND_ROOT_PATH "${QC_WEB_DEPS}" ${CMAKE_FIND_ROOT_PATH})
set(ENV{PKG_CONFIG_LIBDIR} "${QC_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
