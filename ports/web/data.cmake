# Packs the web program's data file and the script that loads it, run by the
# build (ports/web/port.cmake) and by the tests for a data file of their own:
#
#   cmake -DPYTHON=python3 -DPACKAGER=.../file_packager.py -DDIR=FOLDER \
#         -DDATA=NAME.data "-DFILES=SRC@DEST;..." -P ports/web/data.cmake
#
# gives FOLDER/NAME.data and FOLDER/NAME.data.js. Emscripten's packager puts
# a random identifier into the script (for a browser cache that the page
# does not use): it becomes one made from the data's own hash, so that the
# same files give the same bytes.
foreach(var PYTHON PACKAGER DIR DATA FILES)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "ports/web/data.cmake: ${var} is not set")
    endif()
endforeach()
set(args "")
foreach(f ${FILES})
    list(APPEND args --preload "${f}")
endforeach()
# (its reminder to link with -sFORCE_FILESYSTEM, which ports/web/port.cmake does,
# is shown only with a failure)
execute_process(COMMAND "${PYTHON}" "${PACKAGER}" "${DATA}" ${args} "--js-output=${DATA}.js" --no-node
                WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ports/web/data.cmake: file_packager failed:\n${out}")
endif()
file(SHA256 "${DIR}/${DATA}" hash)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*$" "\\1-\\2-\\3-\\4-\\5" uuid "${hash}")
file(READ "${DIR}/${DATA}.js" script)
string(REGEX REPLACE "\"package_uuid\": *\"[-0-9a-f]+\"" "\"package_uuid\": \"${uuid}\"" fixed "${script}")
if(fixed STREQUAL script)
    message(FATAL_ERROR "ports/web/data.cmake: no package_uuid in ${DATA}.js")
endif()
file(WRITE "${DIR}/${DATA}.js" "${fixed}")
