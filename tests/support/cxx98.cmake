# The game's own code must stay buildable by the handheld's gcc 4.x
# toolchains, which know GNU C++98 at most: compiles the three objects of the
# program in each variant (desktop, handheld; the desktop one with the
# platform layer's files beside hostio.cpp) with this tree's compiler in
# that dialect, pedantic, every warning an error.
#
#   cmake -DCXX=COMPILER "-DFLAGS=..." "-DSDL_FLAGS=..." -DSOURCE_DIR=DIR -DOUT=DIR
#         -P tests/support/cxx98.cmake
#
# FLAGS: the tree's own target flags (sysroot, CPU); SDL_FLAGS: what
# pkg-config gives for SDL, SDL_ttf and SDL_image.
foreach(var CXX SOURCE_DIR OUT)
    if(NOT ${var})
        message(FATAL_ERROR "cxx98.cmake: ${var} is not set")
    endif()
endforeach()

set(dialect -std=gnu++98 -pedantic -Wall -Wextra -Werror)
set(includes -I${SOURCE_DIR}/game -I${SOURCE_DIR}/draw -I${SOURCE_DIR}/platform)
set(handheld -DQC_HANDHELD=1 "-DQC_MENU_DIR=\"/usr/gp2x\"" -DQC_OWN_TERMINATE_HANDLER=1)

file(MAKE_DIRECTORY ${OUT})
set(failed "")
foreach(variant desktop handheld)
    if(variant STREQUAL "handheld")
        set(defines ${handheld})
    else()
        set(defines "")
    endif()
    set(sources game/main.cpp draw/rasterops.cpp platform/hostio.cpp)
    if(variant STREQUAL "desktop")
        # the files beside hostio.cpp that the Linux and Windows programs use
        list(APPEND sources platform/command_line.cpp platform/window.cpp platform/gamepads.cpp
             platform/online_play.cpp)
    endif()
    foreach(source ${sources})
        get_filename_component(name ${source} NAME_WE)
        execute_process(
            COMMAND ${CXX} ${FLAGS} ${dialect} ${defines} ${includes} ${SDL_FLAGS}
                    -c ${SOURCE_DIR}/${source} -o ${OUT}/${variant}-${name}.o
            RESULT_VARIABLE status
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(status EQUAL 0)
            message(STATUS "ok: ${source} (${variant}) is GNU C++98")
        else()
            message("${output}")
            message(STATUS "FAILED: ${source} (${variant}) is not GNU C++98")
            list(APPEND failed "${source} (${variant})")
        endif()
    endforeach()
endforeach()
if(failed)
    message(FATAL_ERROR "not GNU C++98: ${failed}")
endif()
