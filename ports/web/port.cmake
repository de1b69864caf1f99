# The web program (ports/web/toolchain.cmake): the desktop program for a web
# page, its release quarryclash-web.zip and, with QC_TESTS, its tests in
# headless Chromium (tests/web).
#
#   bash ports/web/deps.sh
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake \
#         -DQC_HOST_BUILD_DIR=$PWD/build
#   cmake --build build-web && ctest --test-dir build-web
#
# QC_HOST_BUILD_DIR is a Linux desktop build of the same tree, whose program
# gives the frames the web program must match.
if(NOT TARGET quarryclash)
    return()
endif()

# Every library is static: their own dependencies come only with
# pkg-config's static flags.
foreach(set QC_SDL QC_SDL_IMAGE)
    target_link_libraries(PkgConfig::${set} INTERFACE ${${set}_STATIC_LDFLAGS})
endforeach()

# The game's code exactly as for the other targets, in the language the
# handheld's old compilers take.
foreach(t qc_rasterops qc_hostio_desktop qc_game quarryclash)
    set_target_properties(${t} PROPERTIES CXX_STANDARD 98 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS ON)
endforeach()
# Bitcode, optimised at the link together with SDL (ports/web/deps.sh
# builds it so too): the primitives' SDL_UpdateRect a pixel is inlined.
foreach(t qc_rasterops qc_hostio_desktop qc_game quarryclash)
    target_compile_options(${t} PRIVATE -flto)
endforeach()
target_link_options(quarryclash PRIVATE -flto)
# clang (emcc) warns of the spare fields that bullet and steine keep on
# purpose, which gcc does not look for
target_compile_options(qc_game PRIVATE -Wno-unused-private-field)
# the handheld variants are of no use in a page
foreach(t qc_hostio_wiz qc_game_wiz)
    set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
endforeach()

# ASYNCIFY lets the game's blocking loop run as written: SDL_Delay unwinds
# to the browser and resumes. Asyncify must instrument every function on a
# path to such a sleep; by default it takes every indirect call for one,
# which puts its bookkeeping into most of SDL, SDL_ttf and FreeType (a third
# larger, each pass's WebAssembly time nearly twice). No path to SDL_Delay
# goes through a function pointer (the canvas driver never sleeps): they are
# left out. EXIT_RUNTIME runs the atexit handlers (Terminate) and tells the
# page the exit status. The font comes in a data file of its own, loaded by
# its own script (FORCE_FILESYSTEM keeps what that script needs).
set(qc_web_out ${PROJECT_BINARY_DIR}/web)
set_target_properties(quarryclash PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${qc_web_out})
target_link_options(quarryclash PRIVATE
    -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT=1 -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=16777216)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QC_FILE_PACKAGER "${EMSCRIPTEN_ROOT_PATH}/tools/file_packager.py" CACHE FILEPATH "Emscripten's file_packager.py")
set(qc_web_data ${qc_web_out}/quarryclash.data)
set(qc_web_data_js ${qc_web_out}/quarryclash.data.js)
# gfx/Vera.ttf at the path the game opens, relative to the working
# directory, which is / in a page
add_custom_command(
    OUTPUT ${qc_web_data} ${qc_web_data_js}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DPACKAGER=${QC_FILE_PACKAGER}
            -DDIR=${qc_web_out} -DDATA=quarryclash.data -DFILES=${PROJECT_SOURCE_DIR}/gfx/Vera.ttf@gfx/Vera.ttf
            -P ${PROJECT_SOURCE_DIR}/ports/web/data.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/gfx/Vera.ttf ${PROJECT_SOURCE_DIR}/ports/web/data.cmake
    COMMENT "Packing the web program's data file"
    VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/ports/web/index.html ${qc_web_out}/index.html COPYONLY)
add_custom_target(web-data ALL DEPENDS ${qc_web_data} ${qc_web_data_js})

# The page as an installable app (ports/web/install.js): its manifest, its icons,
# drawn at their own sizes, and the service worker that keeps the files for
# offline play, made from the list of them with their hashes
# (ports/web/worker.py; the release makes its own over every file it has).
# The targets named in DEPENDS order the targets that share these files'
# rules, which Make would otherwise run in two of them at once.
foreach(f install.js host.js quarryclash.webmanifest)
    configure_file(${PROJECT_SOURCE_DIR}/ports/web/${f} ${qc_web_out}/${f} COPYONLY)
endforeach()
set(qc_web_icons ${qc_web_out}/icon-192.png ${qc_web_out}/icon-512.png ${qc_web_out}/icon-maskable-512.png)
qc_draw_icon(${qc_web_out}/icon-192.png 192)
qc_draw_icon(${qc_web_out}/icon-512.png 512)
qc_draw_icon(${qc_web_out}/icon-maskable-512.png 512 maskable)
set(qc_web_kept index.html install.js host.js quarryclash.webmanifest quarryclash.js quarryclash.wasm
    quarryclash.data quarryclash.data.js icon-192.png icon-512.png icon-maskable-512.png)
set(qc_web_worker_tool ${PROJECT_SOURCE_DIR}/ports/web/worker.py)
add_custom_command(
    OUTPUT ${qc_web_out}/sw.js
    COMMAND ${Python3_EXECUTABLE} ${qc_web_worker_tool} ${PROJECT_SOURCE_DIR}/ports/web/sw.js ${qc_web_out} ${qc_web_kept}
    DEPENDS quarryclash web-data ${qc_web_data} ${qc_web_data_js} ${qc_web_icons} ${qc_web_out}/index.html
            ${qc_web_out}/install.js ${qc_web_out}/host.js ${qc_web_out}/quarryclash.webmanifest
            ${PROJECT_SOURCE_DIR}/ports/web/sw.js ${qc_web_worker_tool}
    COMMENT "Writing the web page's service worker"
    VERBATIM)
add_custom_target(web-app ALL DEPENDS ${qc_web_out}/sw.js)

# Licence texts of SDL, SDL_ttf, SDL_image, FreeType, libpng and zlib, as
# ports/web/deps.sh gathers them.
set(QC_WEB_LICENSES "${QC_WEB_DEPS}/licenses" CACHE PATH
    "Folder with the licences of the libraries in the web release")
set(qc_web_stage ${PROJECT_BINARY_DIR}/web-release)
set(qc_web_zip ${PROJECT_BINARY_DIR}/quarryclash-web.zip)
add_custom_command(
    OUTPUT ${qc_web_zip}
    COMMAND ${CMAKE_COMMAND} -DWEB=${qc_web_out} -DSOURCE=${PROJECT_SOURCE_DIR} -DLICENSES=${QC_WEB_LICENSES}
            -DSTAGE=${qc_web_stage} -DZIP=${qc_web_zip} -DEPOCH=${QC_SOURCE_DATE_EPOCH}
            -DPYTHON=${Python3_EXECUTABLE}
            -P ${PROJECT_SOURCE_DIR}/ports/web/release.cmake
    DEPENDS quarryclash web-app ${qc_web_data} ${qc_web_data_js} ${qc_web_out}/index.html
            ${qc_web_out}/sw.js ${qc_web_icons} ${qc_web_out}/install.js ${qc_web_out}/host.js ${qc_web_out}/quarryclash.webmanifest
            ${PROJECT_SOURCE_DIR}/ports/web/release.cmake ${PROJECT_SOURCE_DIR}/cmake/release-common.cmake
            ${PROJECT_SOURCE_DIR}/cmake/pack-archive.cmake ${QC_SOURCE_DATE_FILE}
            ${PROJECT_SOURCE_DIR}/ports/web/release-readme.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT
    COMMENT "Packing the web release quarryclash-web.zip"
    VERBATIM)
add_custom_target(web-release ALL DEPENDS ${qc_web_zip})

if(NOT QC_TESTS)
    return()
endif()
include(ports/web/tests.cmake)
