# Cross build of the Windows program (32-bit, i686-w64-mingw32) with Debian's
# MinGW-w64 compilers, against the libraries that ports/windows/deps.sh builds:
#
#   bash ports/windows/deps.sh
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=ports/windows/toolchain.cmake
#   cmake --build build-win        # quarryclash.exe, SDL.dll, quarryclash-windows.zip
#
# The libraries' folder is QC_MINGW_DEPS (cache or environment), by default
# build-deps-mingw/ in the source tree. The compilers are the posix-thread
# ones: GoogleTest needs std::mutex, which the win32-thread ones lack.
# Programs built here run on this machine under Wine, which the tests use
# (CMAKE_CROSSCOMPILING_EMULATOR, ports/windows/run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchain-folder.cmake")
qc_toolchain_folder(QC_MINGW_DEPS build-deps-mingw "MinGW libraries" ports/windows/deps.sh
                    "Libraries of the Windows cross build" include/SDL/SDL_ttf.h bin/SDL.dll)

set(qc_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${qc_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qc_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${qc_mingw}-windres)

# No Windows has the compiler's runtime DLLs (libstdc++-6, libgcc_s_dw2-1,
# libwinpthread-1): link them in. The posix-thread runtime needs winpthread,
# and the compiler driver names it (-lpthread) after everything else on the
# line, where it would come from the DLL: ending our part of the line in
# static mode makes the driver's libraries (libstdc++, winpthread, and the
# import libraries of Windows' own DLLs, which are plain .a files) come from
# static archives, and only the members in use. The game starts no thread;
# winpthread's version resource is a member nothing uses, so it stays out and
# the program's own version block (ports/windows/quarryclash.rc.in) is its only one.
# -static-libgcc stays: libgcc_s.a is the import library of the DLL.
# No link time stamp in the PE header, so a rebuild gives the same bytes.
set(qc_mingw_link "-static-libgcc -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${qc_mingw_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${qc_mingw_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${qc_mingw_link}")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,-Bstatic" CACHE STRING "Last on every link line: the runtime libraries are static")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic" CACHE STRING "Last on every link line: the runtime libraries are static")

set(CMAKE_FIND_ROOT_PATH "/usr/${qc_mingw}" "${QC_MINGW_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} "${QC_MINGW_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

get_filename_component(qc_wine_run "${CMAKE_CURRENT_LIST_DIR}/run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${qc_wine_run}")
