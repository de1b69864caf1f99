# Build for the GP2X Wiz itself with the vendor's SDK, as installed on a
# developer's machine (by convention in /opt/toolchain-wiz). The programs of
# toolchain-armel.cmake run under qemu-arm here but need a newer C library
# than the device's firmware has; this file builds against the SDK's own.
#
# UNTESTED: no machine of this project has the SDK, so nothing here has been
# run. It follows the SDK's usual layout; adjust QC_WIZ_SDK, QC_WIZ_PREFIX or
# QC_WIZ_SYSROOT to yours.
#
#   cmake -S . -B build-device -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-wiz.cmake -DQC_TARGET=handheld
#   cmake --build build-device --target wiz-release
#
# QC_WIZ_SDK     the SDK's folder (default /opt/toolchain-wiz, or $QC_WIZ_SDK)
# QC_WIZ_PREFIX  the compilers' prefix with its path, e.g.
#                /opt/toolchain-wiz/bin/arm-openwiz-linux-gnu- (default: the
#                first bin/*-g++ of the SDK)
# QC_WIZ_SYSROOT the target's root with headers and libraries (default: what
#                the compiler reports with -print-sysroot)
#
# The SDK must hold SDL 1.2, SDL_ttf 2.0 and SDL_image 1.2 built for the
# device, with their pkg-config files (sdl.pc, SDL_ttf.pc, SDL_image.pc), and
# its compiler must know C++17. The tests are not built: they run under
# qemu-arm with Debian's armel libraries (toolchain-armel.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT QC_WIZ_SDK)
    if(DEFINED ENV{QC_WIZ_SDK} AND NOT "$ENV{QC_WIZ_SDK}" STREQUAL "")
        set(QC_WIZ_SDK "$ENV{QC_WIZ_SDK}")
    else()
        set(QC_WIZ_SDK /opt/toolchain-wiz)
    endif()
endif()
if(NOT QC_WIZ_PREFIX)
    file(GLOB qc_wiz_compilers "${QC_WIZ_SDK}/bin/*-g++")
    if(NOT qc_wiz_compilers)
        message(FATAL_ERROR "No compiler found in ${QC_WIZ_SDK}/bin: set QC_WIZ_SDK to the Wiz SDK's folder "
                            "or QC_WIZ_PREFIX to its compilers' prefix")
    endif()
    list(GET qc_wiz_compilers 0 qc_wiz_cxx)
    string(REGEX REPLACE "g\\+\\+$" "" QC_WIZ_PREFIX "${qc_wiz_cxx}")
endif()
set(QC_WIZ_SDK "${QC_WIZ_SDK}" CACHE PATH "The GP2X Wiz SDK's folder" FORCE)
set(QC_WIZ_PREFIX "${QC_WIZ_PREFIX}" CACHE STRING "The Wiz SDK compilers' prefix with its path" FORCE)

set(CMAKE_C_COMPILER "${QC_WIZ_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${QC_WIZ_PREFIX}g++")
# the release strips the program with the SDK's strip, never the host's
if(EXISTS "${QC_WIZ_PREFIX}strip")
    set(CMAKE_STRIP "${QC_WIZ_PREFIX}strip" CACHE FILEPATH "" FORCE)
else()
    set(CMAKE_STRIP "" CACHE FILEPATH "" FORCE)
endif()

if(NOT QC_WIZ_SYSROOT)
    execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-sysroot
                    OUTPUT_VARIABLE QC_WIZ_SYSROOT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT QC_WIZ_SYSROOT OR NOT IS_DIRECTORY "${QC_WIZ_SYSROOT}")
    message(FATAL_ERROR "Cannot tell the Wiz SDK's sysroot: set QC_WIZ_SYSROOT")
endif()
set(QC_WIZ_SYSROOT "${QC_WIZ_SYSROOT}" CACHE PATH "The Wiz SDK's target root" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QC_WIZ_SDK QC_WIZ_PREFIX QC_WIZ_SYSROOT)
set(CMAKE_SYSROOT "${QC_WIZ_SYSROOT}")

# The Wiz's ARM926EJ-S: ARMv5TE, no floating-point unit.
set(qc_wiz_flags "-march=armv5te -mtune=arm926ej-s -msoft-float")
set(CMAKE_C_FLAGS_INIT "${qc_wiz_flags}")
set(CMAKE_CXX_FLAGS_INIT "${qc_wiz_flags}")
# The firmware's C++ library is older than the SDK's compiler expects.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")

set(CMAKE_FIND_ROOT_PATH "${QC_WIZ_SYSROOT}" "${QC_WIZ_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QC_WIZ_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${QC_WIZ_SYSROOT}/usr/lib/pkgconfig:${QC_WIZ_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(QC_TESTS OFF CACHE BOOL "Build the tests")
