# Makes the web release, run by the build (ports/web/port.cmake):
#
#   cmake -DWEB=... -DSOURCE=... -DLICENSES=... -DSTAGE=... -DZIP=... \
#         -DEPOCH=... -DPYTHON=... -P ports/web/release.cmake
#
# STAGE/quarryclash/ gets the page, the program (.js, .wasm), its data file
# with the script that loads it, the page's app script, manifest and icons,
# README.txt, the game's licence, the font's notice and the libraries'
# licences, and then a service worker of its own that keeps every one of
# these for offline play (ports/web/worker.py), and last a gzip (.gz) and a
# brotli (.br) copy of each file the page loads that compresses, for hosts
# that send such copies where the browser takes them; ZIP is that folder
# packed with cmake/pack-archive.cmake, every member dated EPOCH. GZIP and
# BROTLI name the tools (default: gzip and brotli from the PATH).
set(qc_release_script ports/web/release.cmake)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/release-common.cmake")
qc_release_require(WEB SOURCE LICENSES STAGE ZIP EPOCH PYTHON)

set(top "${STAGE}/quarryclash")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${top}")
foreach(f index.html quarryclash.js quarryclash.wasm quarryclash.data quarryclash.data.js
          install.js host.js quarryclash.webmanifest icon-192.png icon-512.png icon-maskable-512.png)
    if(NOT EXISTS "${WEB}/${f}")
        message(FATAL_ERROR "ports/web/release.cmake: no ${WEB}/${f}")
    endif()
    file(COPY "${WEB}/${f}" DESTINATION "${top}")
endforeach()
file(COPY "${SOURCE}/ports/web/release-readme.txt" DESTINATION "${top}")
file(RENAME "${top}/release-readme.txt" "${top}/README.txt")
file(COPY "${SOURCE}/LICENSE" DESTINATION "${top}")
file(COPY "${SOURCE}/gfx/COPYRIGHT.TXT" DESTINATION "${top}/licenses")
file(RENAME "${top}/licenses/COPYRIGHT.TXT" "${top}/licenses/Vera-font.txt")
# the licences of every library compiled into the program
qc_release_copy_licenses("${LICENSES}" QC_WEB_LICENSES "${top}/licenses")
# last: it lists every file above with its hash
execute_process(COMMAND "${PYTHON}" "${SOURCE}/ports/web/worker.py" "${SOURCE}/ports/web/sw.js" "${top}" --all
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ports/web/release.cmake: writing the service worker failed")
endif()

# The precompressed copies, after the worker: they are the same files for
# whoever fetches them (the server picks one, the browser unpacks it), not
# files of the release to keep (worker.py leaves them out too). Fixed
# settings and no name or time in the gzip header: the same bytes every time.
if(NOT GZIP)
    find_program(GZIP gzip)
endif()
if(NOT BROTLI)
    find_program(BROTLI brotli)
endif()
foreach(tool GZIP BROTLI)
    if(NOT ${tool})
        string(TOLOWER "${tool}" name)
        message(FATAL_ERROR "ports/web/release.cmake: no ${name} (bash tools/deps.sh web)")
    endif()
endforeach()
foreach(f index.html sw.js install.js host.js quarryclash.js quarryclash.wasm quarryclash.data quarryclash.data.js
          quarryclash.webmanifest)
    execute_process(COMMAND "${GZIP}" -9 -n -c "${top}/${f}" OUTPUT_FILE "${top}/${f}.gz" RESULT_VARIABLE gz_status)
    execute_process(COMMAND "${BROTLI}" -q 11 -c "${top}/${f}" OUTPUT_FILE "${top}/${f}.br" RESULT_VARIABLE br_status)
    if(NOT gz_status EQUAL 0 OR NOT br_status EQUAL 0)
        message(FATAL_ERROR "ports/web/release.cmake: compressing ${f} failed")
    endif()
endforeach()

qc_release_pack("${STAGE}" "${ZIP}" "${EPOCH}")
