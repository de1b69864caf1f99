# Which ARM ABI a compiler makes, read off one small object's ELF header, for
# ports/wiz/toolchain.cmake (and its test, tests/wiz/toolchain_abi.cmake).
#
# The Wiz's firmware is the old ARM ABI (EABI version 0 in the header's
# flags), soft-float with doubles in VFP word order: the flags 0x200
# (software FP) and 0x400 (VFP). What gcc 4.0 to 4.4 take for that on an
# arm-*-linux-gnu target is -msoft-float -mfpu=vfp; a compiler left to its
# default may put doubles in FPA order, which the firmware's libraries read
# word-swapped.
set(QC_WIZ_DEVICE_FLAGS -march=armv5te -mtune=arm926ej-s -msoft-float -mfpu=vfp)

# qc_wiz_abi(COMPILER FLAGS WORK_DIR ABI_VAR TEXT_VAR): ABI_VAR is "device"
# when COMPILER with FLAGS (a list) makes the Wiz's ABI, "other" when it makes
# another ARM ABI, "none" when it makes no ARM object; TEXT_VAR says which.
function(qc_wiz_abi compiler flags dir abi_var text_var)
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/abi.c" "double qc_abi_probe(double x) { return x * 2; }\n")
    file(REMOVE "${dir}/abi.o")
    execute_process(COMMAND "${compiler}" ${flags} -c abi.c -o abi.o
                    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS "${dir}/abi.o")
        string(STRIP "${output}" output)
        set(${abi_var} none PARENT_SCOPE)
        set(${text_var} "no object (${output})" PARENT_SCOPE)
        return()
    endif()
    # e_ident, e_machine (offset 18) and e_flags (offset 36), little-endian
    file(READ "${dir}/abi.o" magic LIMIT 6 HEX)
    file(READ "${dir}/abi.o" machine OFFSET 18 LIMIT 2 HEX)
    file(READ "${dir}/abi.o" bytes OFFSET 36 LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c460101" OR NOT machine STREQUAL "2800")
        set(${abi_var} none PARENT_SCOPE)
        set(${text_var} "no 32-bit little-endian ARM object (ELF ident ${magic}, machine ${machine})" PARENT_SCOPE)
        return()
    endif()
    string(SUBSTRING "${bytes}" 0 2 b0)
    string(SUBSTRING "${bytes}" 2 2 b1)
    string(SUBSTRING "${bytes}" 4 2 b2)
    string(SUBSTRING "${bytes}" 6 2 b3)
    math(EXPR version "0x${b3}")
    math(EXPR float_bits "0x${b1} & 0x06")
    set(flags_hex "0x${b3}${b2}${b1}${b0}")
    string(REGEX REPLACE "^0x0*([0-9a-f])" "0x\\1" flags_hex "${flags_hex}")
    if(NOT version EQUAL 0)
        set(abi other)
        set(text "ARM EABI version ${version} (flags ${flags_hex})")
    elseif(float_bits EQUAL 6)
        set(abi device)
        set(text "the old ARM ABI, soft-float with VFP word order (flags ${flags_hex})")
    elseif(float_bits EQUAL 2)
        set(abi other)
        set(text "the old ARM ABI, soft-float with FPA word order (flags ${flags_hex})")
    else()
        set(abi other)
        set(text "the old ARM ABI, hard float (flags ${flags_hex})")
    endif()
    set(${abi_var} ${abi} PARENT_SCOPE)
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()
