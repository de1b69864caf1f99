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
string(REPLACE ";" "." QC_VERSION_DOTS "${qc_version_parts}")
set(QC_WINDOWS_MANIFEST ${qc_win_res}/quarryclash.manifest)
configure_file(${PROJECT_SOURCE_DIR}/ports/windows/quarryclash.manifest.in ${QC_WINDOWS_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/ports/windows/quarryclash.rc.in ${qc_win_res}/quarryclash.rc @ONLY)
# windres directly, not as a source of the program: the program's compile
# options (warnings, SDL's flags) are the C++ compiler's, and windres would
# stop on them.
set(qc_win_res_object ${qc_win_res}/quarryclash-res.o)
add_custom_command(OUTPUT ${qc_win_res_object}
    COMMAND ${QC_WINDRES} --input-format=rc --output-format=coff
            --input=${qc_win_res}/quarryclash.rc --output=${qc_win_res_object}
    DEPENDS ${qc_win_res}/quarryclash.rc ${QC_WINDOWS_ICO} ${QC_WINDOWS_MANIFEST}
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

include(${CMAKE_CURRENT_LIST_DIR}/tests.cmake)
