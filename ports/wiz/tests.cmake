# The tests of the handheld build, included from ports/wiz/port.cmake once it has
# made the program and its release (their targets and variables are used
# here), and only in a cross tree with QC_TESTS on.

if(QC_WIZ_DEVICE)
    # The device route's programs run here as the armel route's do: under
    # qemu-arm, with the libraries of ports/wiz/deps.sh's folder (Debian's
    # libSDL there is the stand-in toolchain's).
    set(QC_ARM_SYSROOT "${PROJECT_SOURCE_DIR}/build-sysroot-armel" CACHE PATH
        "The armel sysroot that qemu-arm runs the programs of the tests against")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/ports/wiz/run.sh --sysroot ${QC_ARM_SYSROOT})
    set(qc_route device)
else()
    set(qc_route armel)
endif()

# What the device check says of this tree's program.
add_test(NAME wiz_check
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/check.sh ${qc_route} $<TARGET_FILE:quarryclash-wiz>)
set_tests_properties(wiz_check PROPERTIES LABELS arm TIMEOUT 60)

if(NOT QC_WIZ_DEVICE)
    # The device's own ABI, which neither route here makes programs in: the
    # check's verdict on headers of each ABI, the Wiz toolchain file's probe
    # of its compiler's ABI, and the three objects compiled in the old ABI
    # with their C library calls held against glibc 2.3.6. They use Debian's
    # armel compiler as it is, so they run in this tree.
    add_test(NAME wiz_check_abi
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/check_abi.sh ${CMAKE_C_COMPILER}
                     ${PROJECT_BINARY_DIR}/device-abi/headers)
    add_test(NAME wiz_toolchain_abi
             COMMAND ${CMAKE_COMMAND} -DCC=${CMAKE_C_COMPILER} -DOUT=${PROJECT_BINARY_DIR}/device-abi/toolchain
                     -P ${PROJECT_SOURCE_DIR}/tests/wiz/toolchain_abi.cmake)
    add_test(NAME wiz_device_abi_objects
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/device_abi.sh ${CMAKE_CXX_COMPILER} ${PROJECT_SOURCE_DIR}
                     ${CMAKE_SYSROOT} ${PROJECT_BINARY_DIR}/device-abi ${QC_SDL_CFLAGS} ${QC_SDL_IMAGE_CFLAGS})
    set_tests_properties(wiz_check_abi wiz_toolchain_abi wiz_device_abi_objects PROPERTIES LABELS arm TIMEOUT 120)
endif()

if(QC_WIZ_DEVICE)
    # The other layout of a Wiz toolchain, made from this tree's one (the
    # stand-in's): the libraries in the compiler's sysroot, no sdl-config.
    add_test(NAME wiz_sdk_layout
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/sdk_layout.sh ${PROJECT_SOURCE_DIR} ${QC_WIZ_SDK}
                     ${QC_ICON_TOOL})
    set_tests_properties(wiz_sdk_layout PROPERTIES LABELS arm TIMEOUT 300)
endif()

find_program(QC_FILE_TOOL file REQUIRED)
add_test(NAME wiz_release
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/release.sh
                 $<TARGET_FILE:quarryclash-wiz> ${qc_release_archive} ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wiz_release PROPERTIES LABELS arm TIMEOUT 60)

# An uncaught exception in a program linked the same way: the replaced
# handler still reports it and aborts, and the demangler is gone.
add_executable(wiz_uncaught tests/wiz/uncaught.cpp $<TARGET_OBJECTS:hostio>)
target_compile_options(wiz_uncaught PRIVATE ${QC_WARNINGS})
target_compile_options(wiz_uncaught PRIVATE ${qc_handheld_std})
target_link_libraries(wiz_uncaught PRIVATE ${qc_handheld_libs})
qc_link_handheld_runtime(wiz_uncaught)
add_test(NAME wiz_terminate
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/terminate.sh
                 $<TARGET_FILE:wiz_uncaught> $<TARGET_FILE:quarryclash-wiz>
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wiz_terminate PROPERTIES LABELS arm TIMEOUT 60)

if(NOT QC_HOST_BUILD_DIR)
    message(STATUS "QC_HOST_BUILD_DIR not set: the ARM program is not tested on an X server")
    return()
endif()
foreach(tool quarryclash e2e_screen e2e_wm_close)
    if(NOT EXISTS ${QC_HOST_BUILD_DIR}/${tool})
        message(STATUS "${QC_HOST_BUILD_DIR}/${tool} not built yet: build the desktop tree first")
    endif()
endforeach()

# The handover at exit, seen from the menu program's side: the same game with
# the menu program's folder pointed at a stand-in that records where and how
# it was started. qemu-arm runs an exec'd program directly on this machine
# (binfmt_misc is not set up here), so the stand-in is a host program, built
# with the host's C compiler.
set(qc_menu_standin_dir ${PROJECT_BINARY_DIR}/menu-standin)
add_library(hostio_menu_standin OBJECT platform/hostio.cpp)
target_include_directories(hostio_menu_standin PRIVATE ${PROJECT_SOURCE_DIR}/platform)
target_link_libraries(hostio_menu_standin PRIVATE ${qc_handheld_libs})
target_compile_options(hostio_menu_standin PRIVATE ${qc_handheld_std})
target_compile_definitions(hostio_menu_standin
    PRIVATE QC_HANDHELD=1 QC_MENU_DIR="${qc_menu_standin_dir}" QC_OWN_TERMINATE_HANDLER=1)
qc_add_handheld_program(quarryclash-wiz-menutest hostio_menu_standin)

find_program(QC_HOST_CC NAMES cc gcc REQUIRED)
add_custom_command(
    OUTPUT ${qc_menu_standin_dir}/gp2xmenu
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qc_menu_standin_dir}
    COMMAND ${QC_HOST_CC} -std=c99 -Wall -Wextra -Werror -O1
            -o ${qc_menu_standin_dir}/gp2xmenu ${PROJECT_SOURCE_DIR}/tests/wiz/menu_standin.c
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/wiz/menu_standin.c
    COMMENT "Building the stand-in menu program (host)"
    VERBATIM)
add_custom_target(wiz_menu_standin ALL DEPENDS ${qc_menu_standin_dir}/gp2xmenu)

# Libraries preloaded into the ARM program: the device's buttons as joystick 0
# (this machine has none), and the end-to-end rig's refused video mode and
# frame stepper.
add_library(wiz_buttons MODULE tests/wiz/buttons_standin.c)
add_library(wiz_refuse_video_mode MODULE tests/e2e/refuse_video_mode.c)
add_library(wiz_frame_step MODULE tests/e2e/frame_step.c)
foreach(lib wiz_buttons wiz_refuse_video_mode wiz_frame_step)
    target_link_libraries(${lib} PRIVATE ${qc_handheld_sdl} ${CMAKE_DL_LIBS})
    target_compile_options(${lib} PRIVATE ${QC_WARNINGS})
    set_target_properties(${lib} PROPERTIES PREFIX "")
endforeach()

# The rig of tests/e2e starts "the game" as one program: a script per ARM
# program that runs it under qemu-arm.
foreach(program quarryclash-wiz quarryclash-wiz-menutest)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/qemu/${program}
         CONTENT "#!/bin/sh
exec ${PROJECT_SOURCE_DIR}/ports/wiz/run.sh --sysroot ${QC_ARM_SYSROOT} $<TARGET_FILE:${program}> \"\$@\"
"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(qc_wiz_env
    "E2E_GAME=${PROJECT_BINARY_DIR}/qemu/quarryclash-wiz-menutest"
    "E2E_SCREEN=${QC_HOST_BUILD_DIR}/e2e_screen"
    "E2E_WM_CLOSE=${QC_HOST_BUILD_DIR}/e2e_wm_close"
    "E2E_REFUSE_VIDEO_MODE=$<TARGET_FILE:wiz_refuse_video_mode>"
    "E2E_FRAME_STEP=$<TARGET_FILE:wiz_frame_step>"
    "E2E_BUILD=${PROJECT_BINARY_DIR}"
    "E2E_LIMIT=240"
    "WIZ_PROGRAM=${PROJECT_BINARY_DIR}/qemu/quarryclash-wiz"
    "WIZ_HOST_GAME=${QC_HOST_BUILD_DIR}/quarryclash"
    "WIZ_BUTTONS=$<TARGET_FILE:wiz_buttons>"
    "WIZ_MENU_DIR=${qc_menu_standin_dir}")

add_test(NAME wiz_frames_match_desktop
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/frames.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set(qc_wiz_tests wiz_frames_match_desktop)
# A whole battle under qemu-arm takes a while; the device route's program is
# the same code built by another compiler front and linked another way, which
# the frames (buttons included) and the ways out already cover.
if(NOT QC_WIZ_DEVICE)
    add_test(NAME wiz_buttons
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/buttons.sh
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    list(APPEND qc_wiz_tests wiz_buttons)
endif()
foreach(way menu_button quit_entry window_close video_mode_refused missing_font sdl_init_failed
            closed_streams)
    add_test(NAME wiz_handover_${way}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wiz/handover.sh ${way}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    list(APPEND qc_wiz_tests wiz_handover_${way})
endforeach()
set_tests_properties(${qc_wiz_tests} PROPERTIES LABELS "arm;e2e" TIMEOUT 300 ENVIRONMENT "${qc_wiz_env}")
