# QC_SOURCE_DATE_EPOCH: the one time stamp that goes into release files, so
# that the same commit gives the same bytes wherever and whenever it is built.
# SOURCE_DATE_EPOCH from the environment wins (the usual convention of
# reproducible builds); else the time of the source tree's last commit; else,
# for a tree without git (an unpacked source archive), a fixed date.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(QC_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(QC_SOURCE_DATE_EPOCH "")
    find_program(QC_GIT git)
    if(QC_GIT AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
        execute_process(COMMAND "${QC_GIT}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                        OUTPUT_VARIABLE QC_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
    endif()
    if(NOT QC_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        # 2026-01-01 00:00:00 UTC
        set(QC_SOURCE_DATE_EPOCH 1767225600)
    endif()
endif()

# A file that holds the date and changes only when the date does: a rule that
# packs a release with the date DEPENDS on it, so that a new commit repacks
# the release even when none of its files changed.
# (Only in a build tree: cpack's start-up script reads this file too.)
if(PROJECT_BINARY_DIR)
    set(QC_SOURCE_DATE_FILE ${PROJECT_BINARY_DIR}/source-date-epoch)
    file(CONFIGURE OUTPUT ${QC_SOURCE_DATE_FILE} CONTENT "${QC_SOURCE_DATE_EPOCH}\n")
endif()
