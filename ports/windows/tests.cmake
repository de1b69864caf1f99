# The tests of the Windows build, included from ports/windows/port.cmake once it has
# made the program and its release (their targets and variables are used
# here), and only in a cross tree with QC_TESTS on.

find_program(QC_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
find_program(QC_WRESTOOL wrestool REQUIRED)
add_test(NAME win_release
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/release.sh
                 $<TARGET_FILE:quarryclash> ${qc_win_zip} ${PROJECT_SOURCE_DIR} ${QC_OBJDUMP}
                 ${QC_WRESTOOL} ${QC_ICOTOOL} ${QC_VERSION})
set_tests_properties(win_release PROPERTIES LABELS windows TIMEOUT 60)

if(NOT QC_HOST_BUILD_DIR)
    message(STATUS "QC_HOST_BUILD_DIR not set: the Windows program is not tested on an X server")
    return()
endif()
foreach(tool quarryclash relay/quarryclash-relay e2e_screen e2e_wm_close)
    if(NOT EXISTS ${QC_HOST_BUILD_DIR}/${tool})
        message(STATUS "${QC_HOST_BUILD_DIR}/${tool} not built yet: build the desktop tree first")
    endif()
endforeach()

# Compares two screenshots in RGB565: Wine and SDL's X11 driver widen the
# 16-bit frame to the server's 24 bits each in their own way. A host program.
find_program(QC_HOST_CC NAMES cc gcc REQUIRED)
set(qc_rgb565_cmp ${PROJECT_BINARY_DIR}/host-tools/rgb565_cmp)
add_custom_command(
    OUTPUT ${qc_rgb565_cmp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host-tools
    COMMAND ${QC_HOST_CC} -std=c99 -Wall -Wextra -Werror -O1
            -o ${qc_rgb565_cmp} ${PROJECT_SOURCE_DIR}/tests/windows/rgb565_cmp.c
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/rgb565_cmp.c
    COMMENT "Building rgb565_cmp (host)"
    VERBATIM)
add_custom_target(win_rgb565_cmp ALL DEPENDS ${qc_rgb565_cmp})

set(qc_wine_env
    "E2E_GAME=${PROJECT_SOURCE_DIR}/ports/windows/run.sh"
    "E2E_SCREEN=${QC_HOST_BUILD_DIR}/e2e_screen"
    "E2E_WM_CLOSE=${QC_HOST_BUILD_DIR}/e2e_wm_close"
    "E2E_REFUSE_VIDEO_MODE=-"
    "E2E_FRAME_STEP=-"
    "E2E_BUILD=${PROJECT_BINARY_DIR}"
    "WINE_ZIP=${qc_win_zip}"
    "WINE_HOST_GAME=${QC_HOST_BUILD_DIR}/quarryclash"
    "WINE_RGB565_CMP=${qc_rgb565_cmp}")

add_test(NAME win_frames_match_linux
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/frames.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_test(NAME win_whole_game
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/whole_game.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(win_frames_match_linux win_whole_game PROPERTIES
                     LABELS "windows;e2e" TIMEOUT 400 ENVIRONMENT "${qc_wine_env};E2E_LIMIT=330")
add_test(NAME win_screen_size
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/screen_size.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(win_screen_size PROPERTIES
                     LABELS "windows;e2e" TIMEOUT 200 ENVIRONMENT "${qc_wine_env};E2E_LIMIT=150")
foreach(way quit_entry control_c window_close missing_font)
    add_test(NAME win_way_out_${way}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/ways_out.sh ${way}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(win_way_out_${way} PROPERTIES
                         LABELS "windows;e2e" TIMEOUT 200 ENVIRONMENT "${qc_wine_env};E2E_LIMIT=150")
endforeach()

# Online under Wine, with the Linux tree's relay and program on loopback: the
# Windows program as host and as guest through a whole game, a lost guest and
# a restarted relay, its refusals and wss:// with a CA of the test's own.
foreach(mode host guest faults refusals tls)
    add_test(NAME win_online_${mode}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/online.sh ${mode}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(win_online_${mode} PROPERTIES LABELS "windows;e2e" TIMEOUT 400
                         ENVIRONMENT "${qc_wine_env};E2E_RELAY=${QC_HOST_BUILD_DIR}/relay/quarryclash-relay;E2E_LIMIT=330")
endforeach()
