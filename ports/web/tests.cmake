# The web program's tests in Debian's headless Chromium (tests/web), run with
# node and puppeteer-core from ports/web/deps.sh. Packages: ports/web/packages.txt.
find_program(QC_NODE node REQUIRED)
set(QC_WEB_NODE_MODULES "${QC_WEB_DEPS}/npm/node_modules" CACHE PATH "puppeteer-core for the browser tests")
if(NOT EXISTS "${QC_WEB_NODE_MODULES}/puppeteer-core")
    message(STATUS "No puppeteer-core in ${QC_WEB_NODE_MODULES} (bash ports/web/deps.sh): the browser tests will fail")
endif()

# a data file with the font's notice in place of the font
set(qc_no_font ${PROJECT_BINARY_DIR}/web-no-font)
add_custom_command(
    OUTPUT ${qc_no_font}/quarryclash.data ${qc_no_font}/quarryclash.data.js
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qc_no_font}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DPACKAGER=${QC_FILE_PACKAGER}
            -DDIR=${qc_no_font} -DDATA=quarryclash.data
            -DFILES=${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT@gfx/COPYRIGHT.TXT
            -P ${PROJECT_SOURCE_DIR}/ports/web/data.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT ${PROJECT_SOURCE_DIR}/ports/web/data.cmake
    COMMENT "Packing a data file without the font for the tests"
    VERBATIM)
add_custom_target(web-no-font ALL DEPENDS ${qc_no_font}/quarryclash.data)

set(qc_web_env
    "WEB_ZIP=${qc_web_zip}"
    "WEB_NODE_MODULES=${QC_WEB_NODE_MODULES}"
    "WEB_OUT=${PROJECT_BINARY_DIR}/web-tests"
    "WEB_NO_FONT_DATA=${qc_no_font}")

foreach(way quit_entry control_c missing_font no_canvas)
    add_test(NAME web_way_out_${way}
             COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/ways_out.js ${way})
    set_tests_properties(web_way_out_${way} PROPERTIES LABELS web TIMEOUT 120
                         ENVIRONMENT "${qc_web_env};WEB_LIMIT=90")
endforeach()

# the page: its scale at every window size, the pointer through it, the focus
# and the page's own keys
add_test(NAME web_page COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/page.js)
set_tests_properties(web_page PROPERTIES LABELS web TIMEOUT 120 ENVIRONMENT "${qc_web_env};WEB_LIMIT=90")

# the page by keyboard alone (Tab round it and back into the game) and its
# landmarks by axe-core
add_test(NAME web_access COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/access.js)
set_tests_properties(web_access PROPERTIES LABELS web TIMEOUT 120 ENVIRONMENT "${qc_web_env};WEB_LIMIT=90")

# what makes a second release (tests/web/releases.js)
set(qc_web_worker "WEB_PYTHON=${Python3_EXECUTABLE};WEB_WORKER_TOOL=${PROJECT_SOURCE_DIR}/ports/web/worker.py;WEB_WORKER_TEMPLATE=${PROJECT_SOURCE_DIR}/ports/web/sw.js")

# the page as an app: offline, a new release, the manifest, and browsers
# that lack or refuse the worker or full screen
foreach(way offline installable new_release same_dates two_tabs failed_update full_storage broken_worker
            missing_features)
    add_test(NAME web_${way} COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/offline.js ${way})
    set_tests_properties(web_${way} PROPERTIES LABELS web TIMEOUT 240 ENVIRONMENT
        "${qc_web_env};WEB_LIMIT=200;${qc_web_worker}")
endforeach()

# a phone, a tablet and gamepads: the on-screen controls, their keys, the
# picture at whole device pixels, a browser without pointer events or gamepads
foreach(what layout controls gamepad scale fallback turn)
    add_test(NAME web_touch_${what} COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/touch.js ${what})
    set_tests_properties(web_touch_${what} PROPERTIES LABELS web TIMEOUT 120 ENVIRONMENT "${qc_web_env};WEB_LIMIT=90")
endforeach()

# a whole game, pass by pass, with the web build's own recording
add_test(NAME web_whole_game COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/replay.js)
set_tests_properties(web_whole_game PROPERTIES LABELS web TIMEOUT 300 ENVIRONMENT "${qc_web_env};WEB_LIMIT=240")
# the same game on a phone, by touch alone: taps and strokes on the picture,
# fingers on the on-screen controls, Menu to end it
add_test(NAME web_whole_game_touch COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/replay.js)
set_tests_properties(web_whole_game_touch PROPERTIES LABELS web TIMEOUT 300
                     ENVIRONMENT "${qc_web_env};WEB_LIMIT=270;WEB_INPUT=touch")

# online play on the page alone: the form, the room's code and Share; the
# guest's decoding of the picture stream; its messages to and from the relay
foreach(way page address stream input)
    add_test(NAME web_online_${way} COMMAND ${QC_NODE} ${PROJECT_SOURCE_DIR}/tests/web/online.js ${way})
    set_tests_properties(web_online_${way} PROPERTIES LABELS web TIMEOUT 120 ENVIRONMENT "${qc_web_env};WEB_LIMIT=90")
endforeach()

# the web program's frames against the Linux program's, which a desktop
# build of the same tree (QC_HOST_BUILD_DIR) runs under Xvfb with the
# end-to-end rig (tests/e2e)
if(NOT QC_HOST_BUILD_DIR)
    message(STATUS "QC_HOST_BUILD_DIR not set: the web program's frames are not compared with the Linux program's")
    return()
endif()
# what the end-to-end rig needs of the Linux build, and of its relay
set(qc_web_e2e ";E2E_BUILD=${QC_HOST_BUILD_DIR};E2E_GAME=${QC_HOST_BUILD_DIR}/quarryclash;E2E_SCREEN=${QC_HOST_BUILD_DIR}/e2e_screen;E2E_WM_CLOSE=${QC_HOST_BUILD_DIR}/e2e_wm_close;E2E_REFUSE_VIDEO_MODE=-;E2E_FRAME_STEP=-;E2E_RESULTS=${PROJECT_BINARY_DIR}")
set(qc_web_e2e_relay "${qc_web_e2e};E2E_RELAY=${QC_HOST_BUILD_DIR}/relay/quarryclash-relay")
add_test(NAME web_frames_match_linux
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/web/frames.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(web_frames_match_linux PROPERTIES LABELS "web;e2e" TIMEOUT 200 ENVIRONMENT
    "${qc_web_env};WEB_LIMIT=120;E2E_LIMIT=180${qc_web_e2e}")

# strokes by a finger on a phone against the same strokes by the mouse in the
# Linux program
add_test(NAME web_touch_frames_match_linux
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/web/touch_frames.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(web_touch_frames_match_linux PROPERTIES LABELS "web;e2e" TIMEOUT 200 ENVIRONMENT
    "${qc_web_env};WEB_LIMIT=120;E2E_LIMIT=180${qc_web_e2e}")

# a test of tests/web that a bash script runs beside the relay of the Linux
# build: qc_web_relay_test(NAME SCRIPT TIMEOUT ENVIRONMENT [ARGUMENTS...])
function(qc_web_relay_test name script timeout environment)
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/web/${script} ${ARGN}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "web;e2e" TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# the page as the guest of the Linux program hosting through the relay
# (tests/web/online.sh): a whole game from a phone, and the faults
foreach(way guest faults)
    qc_web_relay_test(web_online_${way} online.sh 300 "${qc_web_env};WEB_LIMIT=200;E2E_LIMIT=250${qc_web_e2e_relay}"
                      ${way})
endforeach()

# a page hosts through the relay that serves it (--web), the Linux program
# joins and plays player 2, to a victory
qc_web_relay_test(web_online_host online_host.sh 400 "${qc_web_env};E2E_LIMIT=300${qc_web_e2e_relay}")

# "Play anyone" on a phone's page and the desktop program, either waiting
# first
add_test(NAME web_online_anyone
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/web/online_anyone.sh
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(web_online_anyone PROPERTIES LABELS "web;e2e" TIMEOUT 300 ENVIRONMENT
    "${qc_web_env};E2E_LIMIT=200${qc_web_e2e_relay}")

# page with page: a phone hosts, a desktop viewport joins, both served by the
# relay, to a victory
qc_web_relay_test(web_online_pages relay_pages.sh 300 "${qc_web_env};E2E_LIMIT=250${qc_web_e2e_relay}"
                  web_online_pages online_pages.js)

# a phone hosts, a page joins, both served by the relay, through a stall:
# the relay paused (each length its own test, side by side), the hosting
# page frozen, reloaded, its network cut
foreach(way relay-3 relay-8 relay-20 relay-60 frozen reload cut)
    qc_web_relay_test(web_online_stall_${way} relay_pages.sh 300 "${qc_web_env};E2E_LIMIT=200${qc_web_e2e_relay}"
                      web_online_stall_${way} online_stall.js ${way})
endforeach()

# pages in rooms, served by the relay (--web): the address followed, the
# room shown, keys let go, landmarks; a new release while pages play; phones
# turned while hosting and joined
foreach(way room release turn)
    qc_web_relay_test(web_rooms_${way} relay_pages.sh 300
                      "${qc_web_env};E2E_LIMIT=250${qc_web_e2e_relay};${qc_web_worker}" web_rooms_${way} rooms.js ${way})
endforeach()
