# Makes the web release, run by the build (cmake/web.cmake):
#
#   cmake -DWEB=... -DSOURCE=... -DLICENSES=... -DSTAGE=... -DZIP=... \
#         -DEPOCH=... -P cmake/web-release.cmake
#
# STAGE/quarryclash/ gets the page, the program (.js, .wasm), its data file
# with the script that loads it, README.txt, the game's licence, the font's
# notice and the libraries' licences; ZIP is that folder packed with
# cmake/pack-archive.cmake, every member dated EPOCH.
foreach(var WEB SOURCE LICENSES STAGE ZIP EPOCH)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "web-release.cmake: ${var} is not set")
    endif()
endforeach()

# the licences of every library compiled into the program
set(licenses SDL-LGPL-2.1.txt SDL_ttf.txt SDL_image.txt FreeType-FTL.txt libpng.txt zlib.txt)
foreach(f ${licenses})
    if(NOT EXISTS "${LICENSES}/${f}")
        message(FATAL_ERROR "web-release.cmake: no ${LICENSES}/${f} (set QC_WEB_LICENSES "
                            "to a folder with: ${licenses})")
    endif()
endforeach()

set(top "${STAGE}/quarryclash")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${top}/licenses")
foreach(f index.html quarryclash.js quarryclash.wasm quarryclash.data quarryclash.data.js)
    if(NOT EXISTS "${WEB}/${f}")
        message(FATAL_ERROR "web-release.cmake: no ${WEB}/${f}")
    endif()
    file(COPY "${WEB}/${f}" DESTINATION "${top}")
endforeach()
file(COPY "${SOURCE}/release/web-readme.txt" DESTINATION "${top}")
file(RENAME "${top}/web-readme.txt" "${top}/README.txt")
file(COPY "${SOURCE}/LICENSE" DESTINATION "${top}")
file(COPY "${SOURCE}/gfx/COPYRIGHT.TXT" DESTINATION "${top}/licenses")
file(RENAME "${top}/licenses/COPYRIGHT.TXT" "${top}/licenses/Vera-font.txt")
foreach(f ${licenses})
    file(COPY "${LICENSES}/${f}" DESTINATION "${top}/licenses")
endforeach()

file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -DOUT=${ZIP} -DDIR=${STAGE} -DENTRIES=quarryclash -DEPOCH=${EPOCH}
                        -P "${CMAKE_CURRENT_LIST_DIR}/pack-archive.cmake"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "web-release.cmake: packing ${ZIP} failed")
endif()
