# What the release scripts (ports/windows/release.cmake, ports/web/release.cmake) share:
# their arguments' check, the licences of the libraries that go into the
# program, and the packing. Each script sets qc_release_script to its own name
# for the messages first.

# every named variable must be set and not empty
function(qc_release_require)
    foreach(var ${ARGN})
        if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
            message(FATAL_ERROR "${qc_release_script}: ${var} is not set")
        endif()
    endforeach()
endfunction()

# The licences of SDL, SDL_ttf, SDL_image, FreeType, libpng and zlib, as the
# chains that build them from source leave them in FOLDER/; SETTING is the
# cache setting that names FOLDER, for the message.
set(qc_release_licenses SDL-LGPL-2.1.txt SDL_ttf.txt SDL_image.txt FreeType-FTL.txt libpng.txt zlib.txt)
function(qc_release_copy_licenses folder setting to)
    foreach(f ${qc_release_licenses})
        if(NOT EXISTS "${folder}/${f}")
            message(FATAL_ERROR "${qc_release_script}: no ${folder}/${f} (set ${setting} "
                                "to a folder with: ${qc_release_licenses})")
        endif()
    endforeach()
    file(MAKE_DIRECTORY "${to}")
    foreach(f ${qc_release_licenses})
        file(COPY "${folder}/${f}" DESTINATION "${to}")
    endforeach()
endfunction()

# STAGE/quarryclash packed into ARCHIVE, every member dated EPOCH
set(qc_release_dir "${CMAKE_CURRENT_LIST_DIR}")
function(qc_release_pack stage archive epoch)
    file(REMOVE "${archive}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DOUT=${archive} -DDIR=${stage} -DENTRIES=quarryclash
                            -DEPOCH=${epoch} -P "${qc_release_dir}/pack-archive.cmake"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${qc_release_script}: packing ${archive} failed")
    endif()
endfunction()
