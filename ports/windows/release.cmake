# Makes the Windows release, run by the build (ports/windows/port.cmake):
#
#   cmake -DEXE=... -DSDL_DLL=... -DSOURCE=... -DLICENSES=... -DSTRIP=... \
#         -DSTAGE=... -DZIP=... -DEPOCH=... -P ports/windows/release.cmake
#
# STAGE/quarryclash/ gets the stripped program and SDL.dll, the font with its
# notice, README.txt and the game's LICENSE.txt with Windows line ends and the
# libraries' licences; ZIP is that folder packed by cmake/pack-archive.cmake,
# every member dated EPOCH.
set(qc_release_script ports/windows/release.cmake)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/release-common.cmake")
qc_release_require(EXE SDL_DLL SOURCE LICENSES STAGE ZIP EPOCH)

set(top "${STAGE}/quarryclash")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${top}/gfx")
file(COPY "${EXE}" "${SDL_DLL}" DESTINATION "${top}")
get_filename_component(exe_name "${EXE}" NAME)
get_filename_component(dll_name "${SDL_DLL}" NAME)
# The program and SDL.dll without their debug information: SDL.dll as built
# carries 1.5 MB of it, which no player needs. strip writes a new time into
# a PE header: the source date, not the clock's.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
if(STRIP)
    foreach(file "${exe_name}" "${dll_name}")
        execute_process(COMMAND "${STRIP}" "${top}/${file}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "ports/windows/release.cmake: ${STRIP} failed on ${file}")
        endif()
    endforeach()
endif()
file(COPY "${SOURCE}/gfx/Vera.ttf" "${SOURCE}/gfx/COPYRIGHT.TXT" DESTINATION "${top}/gfx")
# the licences of every library linked into the program or shipped beside it:
# on Windows the online link's two as well
list(APPEND qc_release_licenses OpenSSL-Apache-2.0.txt libwebsockets.txt)
qc_release_copy_licenses("${LICENSES}" QC_WINDOWS_LICENSES "${top}/licenses")

# Notepad before Windows 10 shows a file with Unix line ends as one line.
function(write_crlf from to)
    file(READ "${from}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${to}" "${text}")
endfunction()
write_crlf("${SOURCE}/ports/windows/release-readme.txt" "${top}/README.txt")
write_crlf("${SOURCE}/LICENSE" "${top}/LICENSE.txt")

qc_release_pack("${STAGE}" "${ZIP}" "${EPOCH}")
