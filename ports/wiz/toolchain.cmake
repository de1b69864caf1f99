# Build for the GP2X Wiz itself, with one of its own toolchains: the vendor's
# SDK (gcc 4.0.2 and glibc 2.3.6, by convention in /opt/toolchain-wiz) or the
# community's openwiz toolchain (arm-openwiz-linux-gnu-gcc, by convention in
# /opt/arm-openwiz-linux-gnu). Both are arm-*-linux-gnu compilers of the old
# ARM ABI (OABI), the firmware's, with its glibc 2.3.6. The programs of
# toolchain-armel.cmake run under qemu-arm here but are EABI, with a newer C
# library than the firmware has; this file builds with the toolchain's own
# ABI and C library, and says at configure time which ABI its compiler makes.
#
#   cmake -S . -B build-device -DCMAKE_TOOLCHAIN_FILE=ports/wiz/toolchain.cmake
#   cmake --build build-device --target wiz-release
#   bash ports/wiz/check.sh build-device/quarryclash-wiz
#
# QC_WIZ_SDK     the toolchain's folder (default $QC_WIZ_SDK, else the first
#                of /opt/toolchain-wiz and /opt/arm-openwiz-linux-gnu that has
#                a bin/*-g++)
# QC_WIZ_PREFIX  the compilers' prefix with its path, e.g.
#                /opt/arm-openwiz-linux-gnu/bin/arm-openwiz-linux-gnu- (default:
#                the first bin/*-g++ of QC_WIZ_SDK)
# QC_WIZ_SYSROOT the compiler's target root (default: what it answers to
#                -print-sysroot, where it answers with a folder of its own)
#
# Both gcc 4.x: GNU C++98 at most, no -static-libstdc++, and libraries
# without .pc files. ports/wiz/libs.cmake finds SDL, SDL_ttf and SDL_image in
# the sysroot or in the toolchain's own include/ and lib/ (sdl-config where
# there is one) and links them as Wiz programs are linked. Only the handheld
# program and its release are built: the tests and the benchmark are C++17
# and run in the desktop and armel trees (with QC_TESTS=ON a tree of this
# toolchain registers the tests of the program itself, run under qemu-arm).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT QC_WIZ_SDK)
    if(DEFINED ENV{QC_WIZ_SDK} AND NOT "$ENV{QC_WIZ_SDK}" STREQUAL "")
        set(QC_WIZ_SDK "$ENV{QC_WIZ_SDK}")
    elseif(QC_WIZ_PREFIX)
        # the folder above the compilers' bin/
        get_filename_component(qc_wiz_bin "${QC_WIZ_PREFIX}" DIRECTORY)
        get_filename_component(QC_WIZ_SDK "${qc_wiz_bin}" DIRECTORY)
    else()
        foreach(qc_wiz_dir /opt/toolchain-wiz /opt/arm-openwiz-linux-gnu)
            file(GLOB qc_wiz_compilers "${qc_wiz_dir}/bin/*-g++")
            if(qc_wiz_compilers)
                set(QC_WIZ_SDK ${qc_wiz_dir})
                break()
            endif()
        endforeach()
        if(NOT QC_WIZ_SDK)
            message(FATAL_ERROR "No Wiz toolchain in /opt/toolchain-wiz/bin or /opt/arm-openwiz-linux-gnu/bin: "
                                "set QC_WIZ_SDK to the toolchain's folder or QC_WIZ_PREFIX to its compilers' prefix")
        endif()
    endif()
endif()
get_filename_component(QC_WIZ_SDK "${QC_WIZ_SDK}" ABSOLUTE)
if(NOT QC_WIZ_PREFIX)
    file(GLOB qc_wiz_compilers "${QC_WIZ_SDK}/bin/*-g++")
    if(NOT qc_wiz_compilers)
        message(FATAL_ERROR "No compiler (*-g++) in ${QC_WIZ_SDK}/bin: set QC_WIZ_SDK to the Wiz toolchain's folder "
                            "or QC_WIZ_PREFIX to its compilers' prefix")
    endif()
    list(GET qc_wiz_compilers 0 qc_wiz_cxx)
    string(REGEX REPLACE "g\\+\\+$" "" QC_WIZ_PREFIX "${qc_wiz_cxx}")
endif()
if(NOT EXISTS "${QC_WIZ_PREFIX}g++" OR NOT EXISTS "${QC_WIZ_PREFIX}gcc")
    message(FATAL_ERROR "No ${QC_WIZ_PREFIX}gcc and ${QC_WIZ_PREFIX}g++: QC_WIZ_PREFIX is the compilers' path "
                        "up to gcc/g++")
endif()
set(QC_WIZ_SDK "${QC_WIZ_SDK}" CACHE PATH "The GP2X Wiz toolchain's folder" FORCE)
set(QC_WIZ_PREFIX "${QC_WIZ_PREFIX}" CACHE STRING "The Wiz toolchain compilers' prefix with its path" FORCE)

set(CMAKE_C_COMPILER "${QC_WIZ_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${QC_WIZ_PREFIX}g++")
# the release strips the program with the toolchain's strip, never the host's
if(EXISTS "${QC_WIZ_PREFIX}strip")
    set(CMAKE_STRIP "${QC_WIZ_PREFIX}strip" CACHE FILEPATH "" FORCE)
else()
    set(CMAKE_STRIP "" CACHE FILEPATH "" FORCE)
endif()

# A compiler configured without a sysroot of its own answers nothing, or "/",
# the build machine's root: neither holds the device's libraries.
if(NOT QC_WIZ_SYSROOT)
    execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-sysroot
                    OUTPUT_VARIABLE qc_wiz_answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(qc_wiz_answer AND NOT qc_wiz_answer STREQUAL "/" AND IS_DIRECTORY "${qc_wiz_answer}")
        get_filename_component(QC_WIZ_SYSROOT "${qc_wiz_answer}" REALPATH)
    endif()
else()
    # given by hand: the compiler needs to be told
    set(CMAKE_SYSROOT "${QC_WIZ_SYSROOT}")
endif()
set(QC_WIZ_SYSROOT "${QC_WIZ_SYSROOT}" CACHE PATH "The Wiz compiler's target root (empty: none)" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QC_WIZ_SDK QC_WIZ_PREFIX QC_WIZ_SYSROOT)

# The Wiz's ARM926EJ-S: ARMv5TE, no floating-point unit, and the firmware's
# old ARM ABI with doubles in VFP word order (ports/wiz/abi.cmake). Nothing
# here or in the project may ask for a flag that gcc 4.0 does not know.
include("${CMAKE_CURRENT_LIST_DIR}/abi.cmake")
string(REPLACE ";" " " qc_wiz_flags "${QC_WIZ_DEVICE_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${qc_wiz_flags}")
set(CMAKE_CXX_FLAGS_INIT "${qc_wiz_flags}")

# Which ABI the compiler makes, once a run (this file is read again for every
# check CMake compiles, and not needed there): the device's, or another one,
# whose programs the firmware cannot load. The latter is taken, so that a
# stand-in of a current compiler can build and test this route.
get_property(qc_wiz_in_try GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(qc_wiz_abi_known GLOBAL PROPERTY QC_WIZ_ABI_KNOWN)
if(NOT qc_wiz_in_try AND NOT qc_wiz_abi_known)
    set_property(GLOBAL PROPERTY QC_WIZ_ABI_KNOWN TRUE)
    qc_wiz_abi("${CMAKE_C_COMPILER}" "${QC_WIZ_DEVICE_FLAGS}" "${CMAKE_BINARY_DIR}/CMakeFiles/qc-wiz-abi"
               qc_wiz_abi qc_wiz_abi_text)
    if(qc_wiz_abi STREQUAL "none")
        message(FATAL_ERROR "${CMAKE_C_COMPILER} makes ${qc_wiz_abi_text}: not a compiler for the Wiz")
    elseif(qc_wiz_abi STREQUAL "device")
        message(STATUS "The Wiz toolchain makes the device's ABI: ${qc_wiz_abi_text}")
    else()
        message(WARNING "${CMAKE_C_COMPILER} makes ${qc_wiz_abi_text}, not the Wiz's old ARM ABI "
                        "with soft-float VFP: its programs are for tests only, the firmware cannot load them")
    endif()
    set(QC_WIZ_ABI "${qc_wiz_abi_text}" CACHE INTERNAL "The ARM ABI the Wiz toolchain's compiler makes")
endif()

# Headers and libraries from the sysroot and the toolchain's folder only;
# programs from this machine.
set(CMAKE_FIND_ROOT_PATH ${QC_WIZ_SYSROOT} ${QC_WIZ_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the project reads: this tree is the device route, and builds the
# handheld program.
set(QC_WIZ_DEVICE ON)
set(QC_TARGET handheld CACHE STRING "Program to build: desktop or handheld")
set(QC_TESTS OFF CACHE BOOL "Build the tests")
