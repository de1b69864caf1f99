# End-to-end tests of the real desktop program under Xvfb.
#
# Each test is a bash script of tests/e2e that starts its own X server, starts
# ./quarryclash from the build folder, plays it with xdotool and looks at the
# window with e2e_screen. The helpers below are built with everything else.
# Packages: tools/packages/e2e.txt.
if(NOT TARGET quarryclash OR CMAKE_CROSSCOMPILING OR WIN32)
    return()
endif()

find_package(X11 REQUIRED)

# Looks at the window and compares it with the frame drawn by the game's own
# primitives.
add_executable(e2e_screen tests/e2e/e2e_screen.cpp)
target_link_libraries(e2e_screen PRIVATE qc_rasterops X11::X11)
target_compile_options(e2e_screen PRIVATE ${QC_WARNINGS})

# Closes a window the way a window manager does.
add_executable(e2e_wm_close tests/e2e/wm_close.c)
target_link_libraries(e2e_wm_close PRIVATE X11::X11)
target_compile_options(e2e_wm_close PRIVATE ${QC_WARNINGS})

# Covers part of the screen with a window of its own for a moment.
add_executable(e2e_cover_window tests/e2e/cover_window.c)
target_link_libraries(e2e_cover_window PRIVATE X11::X11)
target_compile_options(e2e_cover_window PRIVATE ${QC_WARNINGS})

# Tells which SDL 1.2 the game loads (the real one or sdl12-compat).
add_executable(e2e_sdl_version tests/e2e/sdl_version.c)
target_link_libraries(e2e_sdl_version PRIVATE PkgConfig::QC_SDL ${CMAKE_DL_LIBS})
target_compile_options(e2e_sdl_version PRIVATE ${QC_WARNINGS})

# Libraries preloaded into the game: one refuses the video mode, one stops
# the game after a frame on request.
foreach(lib refuse_video_mode frame_step)
    add_library(e2e_${lib} MODULE tests/e2e/${lib}.c)
    target_link_libraries(e2e_${lib} PRIVATE PkgConfig::QC_SDL ${CMAKE_DL_LIBS})
    target_compile_options(e2e_${lib} PRIVATE ${QC_WARNINGS})
    set_target_properties(e2e_${lib} PROPERTIES PREFIX "")
endforeach()

set(qc_e2e_env
    "E2E_GAME=$<TARGET_FILE:quarryclash>"
    "E2E_SCREEN=$<TARGET_FILE:e2e_screen>"
    "E2E_WM_CLOSE=$<TARGET_FILE:e2e_wm_close>"
    "E2E_COVER_WINDOW=$<TARGET_FILE:e2e_cover_window>"
    "E2E_REFUSE_VIDEO_MODE=$<TARGET_FILE:e2e_refuse_video_mode>"
    "E2E_FRAME_STEP=$<TARGET_FILE:e2e_frame_step>"
    "E2E_SDL_VERSION=$<TARGET_FILE:e2e_sdl_version>"
    "E2E_BUILD=${PROJECT_BINARY_DIR}")

add_test(NAME e2e_whole_game
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/whole_game.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
# each script stops itself at E2E_LIMIT, before ctest would kill it
set_tests_properties(e2e_whole_game PROPERTIES TIMEOUT 400 LABELS e2e
                     ENVIRONMENT "${qc_e2e_env};E2E_LIMIT=300")

foreach(way quit_entry control_c window_close no_display video_mode_refused missing_font
            closed_streams)
    add_test(NAME e2e_way_out_${way}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/ways_out.sh ${way}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(e2e_way_out_${way} PROPERTIES TIMEOUT 120 LABELS e2e
                         ENVIRONMENT "${qc_e2e_env};E2E_LIMIT=60")
endforeach()

# sdl12-compat's window scaling; skipped (77) on the real SDL 1.2
add_test(NAME e2e_window_scaling
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/window_scaling.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(e2e_window_scaling PROPERTIES TIMEOUT 120 LABELS e2e SKIP_RETURN_CODE 77
                     ENVIRONMENT "${qc_e2e_env};E2E_LIMIT=90")

# The program on large screens: its window at the largest whole scale that
# fits, the whole game played at that scale, resizing, full screen and the
# command line.
foreach(size 1920x1080:4 1366x768:2)
    string(REPLACE ":" ";" size_and_scale ${size})
    list(GET size_and_scale 0 screen)
    list(GET size_and_scale 1 k)
    add_test(NAME e2e_whole_game_${screen}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/whole_game.sh
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(e2e_whole_game_${screen} PROPERTIES TIMEOUT 400 LABELS e2e
                         ENVIRONMENT "${qc_e2e_env};E2E_LIMIT=300;E2E_X_SCREEN=${screen}x24;E2E_SCALE=${k}")
    add_test(NAME e2e_screen_size_${screen}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/screen_sizes.sh
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(e2e_screen_size_${screen} PROPERTIES TIMEOUT 200 LABELS e2e
                         ENVIRONMENT "${qc_e2e_env};E2E_LIMIT=150;E2E_X_SCREEN=${screen}x24;E2E_SCALE=${k}")
endforeach()

# The enlarged window and what the desktop does to it: covered, moved off
# the screen, switched to full screen and back, its title.
add_test(NAME e2e_window_events
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/window_events.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(e2e_window_events PROPERTIES TIMEOUT 120 LABELS e2e
                     ENVIRONMENT "${qc_e2e_env};E2E_LIMIT=90")

# The online duel on loopback: the relay, the host and a guest in an X
# server of its own (tests/e2e/online.sh).
if(TARGET quarryclash-relay)
    # NAME SCRIPT TIMEOUT E2E_LIMIT [more environment]
    function(qc_online_e2e name script timeout limit)
        add_test(NAME ${name}
                 COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/${script}
                 WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
        set(env "${qc_e2e_env};E2E_RELAY=$<TARGET_FILE:quarryclash-relay>")
        foreach(more ${ARGN})
            string(APPEND env ";${more}")
        endforeach()
        set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS e2e ENVIRONMENT "${env};E2E_LIMIT=${limit}")
    endfunction()
    qc_online_e2e(e2e_online_game online_game.sh 400 300)
    # the same game through a link of 50 ms each way, 10 ms of jitter and 1%
    # loss between two network namespaces (root only: skipped elsewhere)
    qc_online_e2e(e2e_online_badlink online_game.sh 500 420)
    set_property(TEST e2e_online_badlink APPEND PROPERTY ENVIRONMENT "E2E_BADLINK=50 10 1")
    set_tests_properties(e2e_online_badlink PROPERTIES SKIP_RETURN_CODE 77)
    # two programs that meet by quick match and play a whole game
    qc_online_e2e(e2e_online_quick online_quick.sh 400 300)
    qc_online_e2e(e2e_online_faults online_faults.sh 200 150)
    qc_online_e2e(e2e_online_tls online_tls.sh 200 150)
    # the relay paused mid-game: each length its own test, so that they run
    # side by side (the 60 s one sets the floor)
    foreach(stall 3 8 20 60)
        qc_online_e2e(e2e_online_stall_${stall} online_stall.sh 300 200 "E2E_STALL=${stall}")
    endforeach()
    qc_online_e2e(e2e_online_refusals online_refusals.sh 200 150
                  "E2E_RELAY_OTHER_VERSION=$<TARGET_FILE:quarryclash-relay_other_version>")
endif()
