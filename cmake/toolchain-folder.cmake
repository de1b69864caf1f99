# For the toolchain files of the cross builds whose libraries a script of
# ours makes in a folder (ports/wiz/deps.sh, ports/windows/deps.sh,
# ports/web/deps.sh):
#
#   qc_toolchain_folder(VAR DEFAULT "WHAT" SCRIPT "DOC" FILE...)
#
# VAR is the folder: the cache's, else the environment's, else DEFAULT below
# the source tree; made absolute and kept in the cache. Each FILE (relative to
# it) must be there, or the configure stops and says which script makes them.
# try_compile projects read the toolchain file again and need the same folder,
# hence CMAKE_TRY_COMPILE_PLATFORM_VARIABLES: a macro, so that the list it
# appends to is the toolchain file's own.
set(qc_toolchain_top "${CMAKE_CURRENT_LIST_DIR}/..")

macro(qc_toolchain_folder var default what script doc)
    if(NOT ${var})
        if(DEFINED ENV{${var}} AND NOT "$ENV{${var}}" STREQUAL "")
            set(${var} "$ENV{${var}}")
        else()
            set(${var} "${qc_toolchain_top}/${default}")
        endif()
    endif()
    get_filename_component(${var} "${${var}}" ABSOLUTE)
    foreach(qc_file ${ARGN})
        if(NOT EXISTS "${${var}}/${qc_file}")
            message(FATAL_ERROR "No ${what} in ${${var}} (no ${qc_file}): make it with "
                                "'bash ${script} ${${var}}'")
        endif()
    endforeach()
    set(${var} "${${var}}" CACHE PATH "${doc}" FORCE)
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${var})
endmacro()
