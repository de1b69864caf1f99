# The handheld program quarryclash-wiz (QC_TARGET=handheld), its release for
# the device's SD card and, in a cross build with tests, the tests that run it
# under qemu-arm. Two routes build it:
#
#   Debian's armel compiler and libraries (ports/wiz/toolchain-armel.cmake), for
#   the tests here; the program is EABI and needs a newer C library, where the
#   device is the old ARM ABI with glibc 2.3.6:
#     bash ports/wiz/deps.sh
#     cmake -S . -B build-wiz -DCMAKE_TOOLCHAIN_FILE=ports/wiz/toolchain-armel.cmake \
#           -DQC_TARGET=handheld -DQC_HOST_BUILD_DIR=$PWD/build
#     cmake --build build-wiz && ctest --test-dir build-wiz
#
#   a Wiz toolchain (ports/wiz/toolchain.cmake, QC_WIZ_DEVICE), for the
#   device; here the stand-in of ports/wiz/standin.sh, tested with
#     -DQC_WIZ_SDK=$PWD/build-wiz-standin -DQC_TESTS=ON -DQC_HOST_BUILD_DIR=$PWD/build
#
# QC_HOST_BUILD_DIR is a desktop build of the same tree: the tests on the X
# server compare the ARM program's frames with the desktop program's and use
# the desktop build's end-to-end tools (tests/e2e). Without it only the unit
# and pass-level tests and the release check run.
if(NOT QC_TARGET STREQUAL "handheld")
    return()
endif()

# The three objects the program is made of: the game, the drawing primitives
# and the platform layer's handheld variant.
add_library(main OBJECT game/main.cpp)
add_library(rasterops OBJECT draw/rasterops.cpp)
add_library(hostio OBJECT platform/hostio.cpp)
if(QC_WIZ_DEVICE)
    # ports/wiz/libs.cmake
    set(qc_handheld_sdl qc_wiz_sdl)
    set(qc_handheld_libs qc_wiz_libs)
    # what gcc 4.x knows; the armel route's objects are the project's C++17
    # (tests/support/cxx98.cmake holds every route's sources to C++98)
    set(qc_handheld_std -std=gnu++98)
else()
    set(qc_handheld_sdl PkgConfig::QC_SDL)
    set(qc_handheld_libs PkgConfig::QC_SDL PkgConfig::QC_SDL_IMAGE)
    set(qc_handheld_std "")
endif()
foreach(object main rasterops hostio)
    target_include_directories(${object} PRIVATE
        ${PROJECT_SOURCE_DIR}/game ${PROJECT_SOURCE_DIR}/draw ${PROJECT_SOURCE_DIR}/platform)
    target_link_libraries(${object} PRIVATE ${qc_handheld_libs})
    target_compile_options(${object} PRIVATE ${qc_handheld_std} ${QC_WARNINGS})
endforeach()
if(QC_WIZ_DEVICE)
    # gcc 4.x makes no PIE, and in a program that is not one, the address of
    # a library function is its stub in the program: the clear would call
    # SDL_UpdateRect through it, three instructions more a pixel (see
    # update_rect in rasterops.cpp). Position-independent code takes the
    # address from the loader's table instead, and gets SDL's own.
    set_target_properties(rasterops PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
target_compile_definitions(main PRIVATE QC_HANDHELD=1)
target_compile_definitions(hostio PRIVATE QC_HANDHELD=1 QC_MENU_DIR="${QC_MENU_DIR}")

# The program's hostio object also brings a terminate handler of its own,
# which keeps the statically linked C++ runtime's demangler out of the
# program (see the end of hostio.cpp).
target_compile_definitions(hostio PRIVATE QC_OWN_TERMINATE_HANDLER=1)

# The C++ runtime goes into every handheld program: the device's C++ library
# is older than any toolchain's. gcc 4.x has no -static-libstdc++ for it.
function(qc_link_handheld_runtime target)
    if(QC_WIZ_DEVICE)
        qc_wiz_link_runtime(${target})
    else()
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()

# A program made of the game, the primitives and a given hostio object.
function(qc_add_handheld_program name hostio_object)
    add_executable(${name}
        $<TARGET_OBJECTS:main> $<TARGET_OBJECTS:rasterops> $<TARGET_OBJECTS:${hostio_object}>)
    target_compile_options(${name} PRIVATE ${QC_WARNINGS})
    target_link_libraries(${name} PRIVATE ${qc_handheld_libs})
    qc_link_handheld_runtime(${name})
endfunction()

qc_add_handheld_program(quarryclash-wiz hostio)

# The release, as it goes into the SD card's game/ folder: the menu entry
# quarryclash.ini at the top, where the Games menu looks for entries (never in
# sub-folders), and the folder it names with the program, the icon, the font
# and the licences. Packed by cmake/pack-archive.cmake: the same commit gives
# the same bytes (a new commit, a new date: QC_SOURCE_DATE_FILE). The device check (ports/wiz/check.sh) says on packing
# whether the firmware can load the program.
set(qc_release_dir ${PROJECT_BINARY_DIR}/wiz-release)
set(qc_release_archive ${PROJECT_BINARY_DIR}/quarryclash-wiz.tar.gz)
set(qc_release_icon ${PROJECT_BINARY_DIR}/icons/quarryclash-32.png)
qc_draw_icon(${qc_release_icon} 32)
set(qc_release_files
    ${PROJECT_SOURCE_DIR}/ports/wiz/quarryclash.ini
    ${PROJECT_SOURCE_DIR}/gfx/Vera.ttf
    ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT
    ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/ports/wiz/check.sh
    ${PROJECT_SOURCE_DIR}/cmake/pack-archive.cmake)
set(qc_gpe ${qc_release_dir}/quarryclash/quarryclash.gpe)
if(CMAKE_STRIP)
    # The linker's build ID hashes the program with its debugging data, which
    # names the build folder: without it the release is the same wherever the
    # commit is built. (A toolchain as old as gcc 4.0 writes none.)
    set(qc_strip COMMAND ${CMAKE_STRIP} --remove-section=.note.gnu.build-id ${qc_gpe})
else()
    set(qc_strip "")
endif()
add_custom_command(
    OUTPUT ${qc_release_archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${qc_release_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qc_release_dir}/quarryclash/gfx
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/ports/wiz/quarryclash.ini ${qc_release_dir}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quarryclash-wiz> ${qc_gpe}
    ${qc_strip}
    COMMAND ${CMAKE_COMMAND} -E copy ${qc_release_icon} ${qc_release_dir}/quarryclash/quarryclash.png
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${qc_release_dir}/quarryclash/
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/gfx/Vera.ttf ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT
            ${qc_release_dir}/quarryclash/gfx/
    COMMAND bash ${PROJECT_SOURCE_DIR}/ports/wiz/check.sh --report ${qc_gpe}
    COMMAND ${CMAKE_COMMAND} -DOUT=${qc_release_archive} -DDIR=${qc_release_dir}
            "-DENTRIES=quarryclash.ini;quarryclash" -DEPOCH=${QC_SOURCE_DATE_EPOCH}
            -P ${PROJECT_SOURCE_DIR}/cmake/pack-archive.cmake
    DEPENDS quarryclash-wiz ${qc_release_icon} ${qc_release_files} ${QC_SOURCE_DATE_FILE}
    COMMENT "Packing the handheld release quarryclash-wiz.tar.gz"
    VERBATIM)
add_custom_target(wiz-release ALL DEPENDS ${qc_release_archive})
if(NOT QC_MENU_DIR STREQUAL "/usr/gp2x")
    message(WARNING "QC_MENU_DIR is ${QC_MENU_DIR}: the release hands over to a menu program "
                    "the device does not have")
endif()

if(NOT QC_TESTS OR NOT CMAKE_CROSSCOMPILING)
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/tests.cmake)
