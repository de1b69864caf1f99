# Packs a release archive that depends on nothing but the files' contents and
# their executable bits:
#
#   cmake -DOUT=X.zip|X.tar.gz -DDIR=FOLDER "-DENTRIES=a;b" -DEPOCH=SECONDS \
#         -P cmake/pack-archive.cmake
#
# DIR/a, DIR/b (folders with everything below them) go in under those names,
# in byte order of their paths, each member dated EPOCH, owned by 0/0, with
# mode 644, or 755 for folders and for files that anyone may execute. The
# order, the times, the owners and the umask of whoever builds are exactly
# what makes two builds of one commit differ, so none of them may leak in.
# Needs GNU tar and gzip for .tar.gz, Info-ZIP's zip for .zip.
foreach(var OUT DIR ENTRIES EPOCH)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "pack-archive.cmake: ${var} is not set")
    endif()
endforeach()
if(NOT EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "pack-archive.cmake: EPOCH must be seconds since 1970, not '${EPOCH}'")
endif()
if(OUT MATCHES "\\.zip$")
    set(format zip)
elseif(OUT MATCHES "\\.tar\\.gz$")
    set(format tgz)
else()
    message(FATAL_ERROR "pack-archive.cmake: ${OUT}: give a .zip or a .tar.gz")
endif()

set(folders "")
set(files "")
foreach(entry ${ENTRIES})
    if(entry MATCHES "(^|/)\\.\\.(/|$)" OR IS_ABSOLUTE "${entry}")
        message(FATAL_ERROR "pack-archive.cmake: '${entry}' is not a path inside ${DIR}")
    endif()
    if(IS_DIRECTORY "${DIR}/${entry}")
        list(APPEND folders "${entry}")
        file(GLOB_RECURSE below LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/${entry}/*")
        foreach(path ${below})
            if(IS_DIRECTORY "${DIR}/${path}")
                list(APPEND folders "${path}")
            else()
                list(APPEND files "${path}")
            endif()
        endforeach()
    elseif(EXISTS "${DIR}/${entry}")
        list(APPEND files "${entry}")
    else()
        message(FATAL_ERROR "pack-archive.cmake: no ${DIR}/${entry}")
    endif()
endforeach()
set(members ${folders} ${files})
list(SORT members)

# the members' modes and times themselves, so that zip (which has no option
# for either) stores the same as tar
foreach(path ${members})
    execute_process(COMMAND chmod u=rwX,go=rX "${DIR}/${path}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "pack-archive.cmake: chmod failed on ${DIR}/${path}")
    endif()
endforeach()
execute_process(COMMAND touch -h -d "@${EPOCH}" ${members} WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "pack-archive.cmake: touch failed in ${DIR}")
endif()

get_filename_component(out "${OUT}" ABSOLUTE)
set(list_file "${out}.members")
if(format STREQUAL "zip")
    # zip keeps folders by their files (-D: no folder entries); -X leaves out
    # the extra fields with owners and exact times; DOS times are local, so
    # pin the zone.
    list(SORT files)
    string(REPLACE ";" "\n" text "${files}")
    file(WRITE "${list_file}" "${text}\n")
    file(REMOVE "${out}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D -9 "${out}" -@
                    INPUT_FILE "${list_file}" WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status)
else()
    string(REPLACE ";" "\n" text "${members}")
    file(WRITE "${list_file}" "${text}\n")
    file(REMOVE "${out}" "${out}.tar")
    execute_process(COMMAND tar --format=gnu --no-recursion --numeric-owner --owner=0 --group=0
                            "--mtime=@${EPOCH}" -C "${DIR}" -cf "${out}.tar" -T "${list_file}"
                    RESULT_VARIABLE status)
    if(status EQUAL 0)
        execute_process(COMMAND gzip -9n "${out}.tar" RESULT_VARIABLE status)
    endif()
    if(status EQUAL 0)
        file(RENAME "${out}.tar.gz" "${out}")
    endif()
endif()
file(REMOVE "${list_file}" "${out}.tar")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "pack-archive.cmake: packing ${OUT} failed")
endif()
