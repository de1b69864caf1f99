# Makes the Windows release, run by the build (cmake/windows.cmake):
#
#   cmake -DEXE=... -DSDL_DLL=... -DSOURCE=... -DLICENSES=... -DSTRIP=... \
#         -DSTAGE=... -DZIP=... -P cmake/windows-release.cmake
#
# STAGE/quarryclash/ gets the stripped program, SDL.dll, the font with its
# notice, README.txt with Windows line ends and the libraries' licences; ZIP
# is that folder packed.
foreach(var EXE SDL_DLL SOURCE LICENSES STAGE ZIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "windows-release.cmake: ${var} is not set")
    endif()
endforeach()

# the licences of every library linked into the program or shipped beside it
set(licenses SDL-LGPL-2.1.txt SDL_ttf.txt SDL_image.txt FreeType-FTL.txt libpng.txt zlib.txt)
foreach(f ${licenses})
    if(NOT EXISTS "${LICENSES}/${f}")
        message(FATAL_ERROR "windows-release.cmake: no ${LICENSES}/${f} (set QC_WINDOWS_LICENSES "
                            "to a folder with: ${licenses})")
    endif()
endforeach()

set(top "${STAGE}/quarryclash")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${top}/gfx" "${top}/licenses")
file(COPY "${EXE}" "${SDL_DLL}" DESTINATION "${top}")
get_filename_component(exe_name "${EXE}" NAME)
if(STRIP)
    execute_process(COMMAND "${STRIP}" "${top}/${exe_name}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "windows-release.cmake: ${STRIP} failed on ${exe_name}")
    endif()
endif()
file(COPY "${SOURCE}/gfx/Vera.ttf" "${SOURCE}/gfx/COPYRIGHT.TXT" DESTINATION "${top}/gfx")
foreach(f ${licenses})
    file(COPY "${LICENSES}/${f}" DESTINATION "${top}/licenses")
endforeach()

# Notepad before Windows 10 shows a file with Unix line ends as one line.
file(READ "${SOURCE}/release/windows-readme.txt" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${top}/README.txt" "${text}")

file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip quarryclash
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "windows-release.cmake: packing ${ZIP} failed")
endif()
