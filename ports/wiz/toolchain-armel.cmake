# Cross build of the handheld program for the GP2X Wiz's ARM926EJ-S (ARMv5TE)
# with Debian's arm-linux-gnueabi compiler, in Debian's soft-float EABI,
# against a sysroot made from Debian's armel packages:
#
#   bash ports/wiz/deps.sh
#   cmake -S . -B build-wiz -DCMAKE_TOOLCHAIN_FILE=ports/wiz/toolchain-armel.cmake -DQC_TARGET=handheld
#
# The sysroot is QC_ARM_SYSROOT (cache or environment), by default
# build-sysroot-armel/ in the source tree, where ports/wiz/deps.sh puts it.
# Programs built here run on this machine under qemu-arm, which the tests use
# (CMAKE_CROSSCOMPILING_EMULATOR). The firmware cannot load them: it is the
# old ARM ABI (OABI), and has an older C library. A build for the device
# itself uses a Wiz toolchain (ports/wiz/toolchain.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchain-folder.cmake")
qc_toolchain_folder(QC_ARM_SYSROOT build-sysroot-armel "armel sysroot" ports/wiz/deps.sh
                    "Sysroot of the armel cross build" usr/include/SDL/SDL.h)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_SYSROOT "${QC_ARM_SYSROOT}")

set(qc_arm_flags "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft")
set(CMAKE_C_FLAGS_INIT "${qc_arm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${qc_arm_flags}")
# The device's C++ library differs from every toolchain's: link ours in.
set(qc_arm_link "-static-libstdc++ -static-libgcc")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${qc_arm_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${qc_arm_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${qc_arm_link}")

# Libraries, headers and CMake packages from the sysroot only; programs (the
# build's own tools) from this machine.
set(CMAKE_FIND_ROOT_PATH "${QC_ARM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QC_ARM_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${QC_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${QC_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest and gtest_discover_tests run the ARM programs through qemu-arm.
get_filename_component(qc_arm_run "${CMAKE_CURRENT_LIST_DIR}/run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${qc_arm_run};--sysroot;${QC_ARM_SYSROOT}")
