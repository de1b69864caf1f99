# The Wiz toolchain file's ABI probe (ports/wiz/abi.cmake) on Debian's armel
# compiler in the two ABIs it makes: asked for the old ABI it gives the
# device's, left to its own EABI another one, and a compiler that fails
# gives none.
#
#   cmake -DCC=ARMEL_GCC -DOUT=DIR -P tests/wiz/toolchain_abi.cmake
cmake_minimum_required(VERSION 3.16)
foreach(var CC OUT)
    if(NOT ${var})
        message(FATAL_ERROR "toolchain_abi.cmake: ${var} is not set")
    endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../ports/wiz/abi.cmake)

set(failed "")
# NAME|EXTRA FLAGS|ABI|TEXT
set(rows
    "old ABI|-mabi=apcs-gnu|device|the old ARM ABI, soft-float with VFP word order (flags 0x600)"
    "EABI||other|ARM EABI version 5 (flags 0x5000000)"
    "refused flag|-mno-such-flag|none|no object (")
foreach(row ${rows})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 name)
    list(GET row 1 extra)
    list(GET row 2 want_abi)
    list(GET row 3 want_text)
    qc_wiz_abi("${CC}" "${QC_WIZ_DEVICE_FLAGS};${extra}" "${OUT}/${name}" abi text)
    string(FIND "${text}" "${want_text}" at)
    if(abi STREQUAL want_abi AND at EQUAL 0)
        message(STATUS "ok: ${name}: ${abi}, ${text}")
    else()
        message(STATUS "FAILED: ${name}: ${abi}, \"${text}\"; expected ${want_abi}, \"${want_text}...\"")
        list(APPEND failed "${name}")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the ABI probe is wrong on: ${failed}")
endif()
