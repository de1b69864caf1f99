# The Windows program's companions: SDL.dll beside quarryclash.exe, the
# release quarryclash-windows.zip and, in the cross build with tests, the
# tests that run the program under Wine (tests/windows).
#
#   bash ports/windows/deps.sh
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=ports/windows/toolchain.cmake \
#         -DQC_HOST_BUILD_DIR=$PWD/build
#   cmake --build build-win && ctest --test-dir build-win
#
# QC_HOST_BUILD_DIR is a Linux desktop build of the same tree: the tests on
# the X server compare the Windows program's frames with the Linux program's
# and use that build's end-to-end tools (tests/e2e). Without it only the unit
# and pass-level tests and the release check run.
if(NOT TARGET quarryclash)
    return()
endif()

# ---- the program's resources: icon and version block -----------------------

# Four sizes, each drawn for itself: 16 and 32 for lists and title bars, 48
# for Explorer's icon view, 256 for its large views (stored as PNG, the form
# Windows Vista and later take at that size; the others as bitmaps, which
# every Windows reads).
find_program(QC_ICOTOOL icotool REQUIRED)
find_program(QC_WINDRES NAMES ${CMAKE_RC_COMPILER} i686-w64-mingw32-windres REQUIRED)
set(qc_win_res ${PROJECT_BINARY_DIR}/windows-resources)
set(qc_win_icon_args "")
set(qc_win_icons "")
foreach(size 16 32 48 256)
    set(png ${qc_win_res}/quarryclash-${size}.png)
    qc_draw_icon(${png} ${size})
    list(APPEND qc_win_icons ${png})
    if(size EQUAL 256)
        list(APPEND qc_win_icon_args --raw=${png})
    else()
        list(APPEND qc_win_icon_args ${png})
    endif()
endforeach()
set(QC_WINDOWS_ICO ${qc_win_res}/quarryclash.ico)
add_custom_command(OUTPUT ${QC_WINDOWS_ICO}
    COMMAND ${QC_ICOTOOL} --create --output=${QC_WINDOWS_ICO} ${qc_win_icon_args}
    DEPENDS ${qc_win_icons}
    COMMENT "Packing quarryclash.ico"
    VERBATIM)

string(REGEX MATCHALL "[0-9]+" qc_version_parts "${QC_VERSION}")
list(APPEND qc_version_parts 0 0 0 0)
list(SUBLIST qc_version_parts 0 4 qc_version_parts)
string(REPLACE ";" "," QC_VERSION_COMMAS "${qc_version_parts}")
configure_file(${PROJECT_SOURCE_DIR}/ports/windows/quarryclash.rc.in ${qc_win_res}/quarryclash.rc @ONLY)
# windres directly, not as a source of the program: the program's compile
# options (warnings, SDL's flags) are the C++ compiler's, and windres would
# stop on them.
set(qc_win_res_object ${qc_win_res}/quarryclash-res.o)
add_custom_command(OUTPUT ${qc_win_res_object}
    COMMAND ${QC_WINDRES} --input-format=rc --output-format=coff
            --input=${qc_win_res}/quarryclash.rc --output=${qc_win_res_object}
    DEPENDS ${qc_win_res}/quarryclash.rc ${QC_WINDOWS_ICO}
    COMMENT "Compiling the program's resources"
    VERBATIM)
target_sources(quarryclash PRIVATE ${qc_win_res_object})

# SDL's import library for the program's link, by a relative path, which
# sorts the same wherever the trees are (ports/windows/libs.cmake says why).
# ld searches -L folders in order, so this one comes before the libraries'.
file(COPY ${QC_SDL_IMPORT_LIBRARY} DESTINATION ${PROJECT_BINARY_DIR}/sdl-import)
target_link_options(quarryclash PRIVATE -Lsdl-import)

# ---- the release ---------------------------------------------------------------

# SDL 1.2 is LGPL: it stays a DLL of its own, which a player may replace.
add_custom_command(TARGET quarryclash POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QC_SDL_DLL} $<TARGET_FILE_DIR:quarryclash>
    VERBATIM)

# Licence texts of SDL, SDL_ttf, SDL_image, FreeType, libpng and zlib, as
# ports/windows/deps.sh gathers them.
set(QC_WINDOWS_LICENSES "${qc_sdl_prefix}/licenses" CACHE PATH
    "Folder with the licences of the libraries in the Windows release")

set(qc_win_stage ${PROJECT_BINARY_DIR}/windows-release)
set(qc_win_zip ${PROJECT_BINARY_DIR}/quarryclash-windows.zip)
add_custom_command(
    OUTPUT ${qc_win_zip}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:quarryclash> -DSDL_DLL=${QC_SDL_DLL}
            -DSOURCE=${PROJECT_SOURCE_DIR} -DLICENSES=${QC_WINDOWS_LICENSES} -DSTRIP=${CMAKE_STRIP}
            -DSTAGE=${qc_win_stage} -DZIP=${qc_win_zip} -DEPOCH=${QC_SOURCE_DATE_EPOCH}
            -P ${PROJECT_SOURCE_DIR}/ports/windows/release.cmake
    DEPENDS quarryclash ${QC_SDL_DLL} ${PROJECT_SOURCE_DIR}/ports/windows/release.cmake
            ${PROJECT_SOURCE_DIR}/cmake/release-common.cmake
            ${PROJECT_SOURCE_DIR}/cmake/pack-archive.cmake ${QC_SOURCE_DATE_FILE}
            ${PROJECT_SOURCE_DIR}/ports/windows/release-readme.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/gfx/Vera.ttf ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT
    COMMENT "Packing the Windows release quarryclash-windows.zip"
    VERBATIM)
add_custom_target(windows-release ALL DEPENDS ${qc_win_zip})

if(NOT QC_TESTS OR NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# ---- tests of the Windows build ----------------------------------------------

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
foreach(tool quarryclash e2e_screen e2e_wm_close)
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
foreach(way quit_entry control_c window_close missing_font)
    add_test(NAME win_way_out_${way}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/ways_out.sh ${way}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(win_way_out_${way} PROPERTIES
                         LABELS "windows;e2e" TIMEOUT 200 ENVIRONMENT "${qc_wine_env};E2E_LIMIT=150")
endforeach()
