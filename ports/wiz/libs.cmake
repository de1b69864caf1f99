# The libraries of the device route (ports/wiz/toolchain.cmake), found
# without pkg-config, and the link of a Wiz program:
#
#   qc_wiz_sdl    SDL alone, shared: the firmware's libSDL-1.2.so.0 carries the
#                 device's display, touch screen and button drivers
#   qc_wiz_libs   SDL_ttf, SDL_image, FreeType, libpng and zlib, static where
#                 the toolchain has their .a files (else shared), then SDL
#   qc_wiz_link_runtime(TARGET)   the C++ runtime as QC_WIZ_STATIC_CXX_RUNTIME
#                 says
#
# They are looked for in the folders of QC_WIZ_ROOTS, then in the compiler's
# sysroot (QC_WIZ_SYSROOT) and in the toolchain's own folder (QC_WIZ_SDK),
# each with include/ and lib/ (a sysroot also usr/include/ and usr/lib/);
# SDL through the toolchain's sdl-config (bin/) where it has one, else
# CMake's FindSDL, FindSDL_ttf and FindSDL_image.

set(QC_WIZ_ROOTS "" CACHE STRING
    "Folders with the Wiz libraries' include/ and lib/ to search first (a toolchain that keeps them elsewhere)")
set(qc_wiz_roots ${QC_WIZ_ROOTS})
if(QC_WIZ_SYSROOT)
    list(APPEND qc_wiz_roots ${QC_WIZ_SYSROOT}/usr ${QC_WIZ_SYSROOT})
endif()
list(APPEND qc_wiz_roots ${QC_WIZ_SDK})
list(REMOVE_DUPLICATES qc_wiz_roots)
set(qc_wiz_lib_dirs "")
set(qc_wiz_include_dirs "")
foreach(root ${qc_wiz_roots})
    list(APPEND qc_wiz_lib_dirs ${root}/lib)
    list(APPEND qc_wiz_include_dirs ${root}/include)
endforeach()
# for the messages
string(REPLACE ";" ", " qc_wiz_searched "${qc_wiz_lib_dirs};${qc_wiz_include_dirs}")
string(REPLACE ";" ", " qc_wiz_lib_list "${qc_wiz_lib_dirs}")
string(REPLACE ";" ", " qc_wiz_include_list "${qc_wiz_include_dirs}")

# ---- SDL ---------------------------------------------------------------------

set(qc_wiz_sdl_config_dirs "")
foreach(root ${qc_wiz_roots})
    list(APPEND qc_wiz_sdl_config_dirs ${root}/bin)
endforeach()
find_program(QC_WIZ_SDL_CONFIG sdl-config PATHS ${qc_wiz_sdl_config_dirs}
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
add_library(qc_wiz_sdl INTERFACE)
if(QC_WIZ_SDL_CONFIG)
    execute_process(COMMAND ${QC_WIZ_SDL_CONFIG} --cflags OUTPUT_VARIABLE qc_cflags
                    RESULT_VARIABLE qc_cflags_status OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${QC_WIZ_SDL_CONFIG} --libs OUTPUT_VARIABLE qc_libs
                    RESULT_VARIABLE qc_libs_status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT qc_cflags_status EQUAL 0 OR NOT qc_libs_status EQUAL 0)
        message(FATAL_ERROR "${QC_WIZ_SDL_CONFIG} --cflags / --libs failed")
    endif()
    separate_arguments(qc_cflags UNIX_COMMAND "${qc_cflags}")
    separate_arguments(qc_libs UNIX_COMMAND "${qc_libs}")
    # -I and -D as include folders and definitions; the rest (say -mthumb)
    # as it is
    foreach(flag ${qc_cflags})
        if(flag MATCHES "^-I(.+)")
            target_include_directories(qc_wiz_sdl INTERFACE ${CMAKE_MATCH_1})
        elseif(flag MATCHES "^-D(.+)")
            target_compile_definitions(qc_wiz_sdl INTERFACE ${CMAKE_MATCH_1})
        else()
            target_compile_options(qc_wiz_sdl INTERFACE ${flag})
        endif()
    endforeach()
    # an -rpath into the toolchain would follow the program onto the device
    list(FILTER qc_libs EXCLUDE REGEX "^-Wl,-rpath")
    target_link_libraries(qc_wiz_sdl INTERFACE ${qc_libs})
    message(STATUS "SDL: ${QC_WIZ_SDL_CONFIG}")
else()
    # CMake's modules look below the toolchain file's roots
    list(PREPEND CMAKE_FIND_ROOT_PATH ${QC_WIZ_ROOTS})
    find_package(SDL QUIET)
    if(NOT SDL_FOUND)
        string(REPLACE ";" ", " qc_bins "${qc_wiz_sdl_config_dirs}")
        message(FATAL_ERROR "SDL 1.2 not found: no sdl-config in ${qc_bins}, and FindSDL found "
                            "no SDL/SDL.h and libSDL in ${qc_wiz_searched}. Set QC_WIZ_SDK or QC_WIZ_SYSROOT.")
    endif()
    target_include_directories(qc_wiz_sdl INTERFACE ${SDL_INCLUDE_DIRS})
    target_link_libraries(qc_wiz_sdl INTERFACE ${SDL_LIBRARIES})
    message(STATUS "SDL: ${SDL_LIBRARIES} (FindSDL)")
endif()

# ---- the libraries linked into the program ----------------------------------

# qc_wiz_find_library(VAR NAME): lib<NAME>.a where the toolchain has it, else
# the shared one.
function(qc_wiz_find_library var name)
    find_library(${var} NAMES lib${name}.a ${name} PATHS ${qc_wiz_lib_dirs}
                 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${var})
        message(FATAL_ERROR "lib${name} not found: searched ${qc_wiz_lib_list} "
                            "(set QC_WIZ_SDK or QC_WIZ_SYSROOT)")
    endif()
endfunction()

find_path(QC_WIZ_SDL_TTF_H SDL_ttf.h PATHS ${qc_wiz_include_dirs} PATH_SUFFIXES SDL SDL12
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(QC_WIZ_SDL_IMAGE_H SDL_image.h PATHS ${qc_wiz_include_dirs} PATH_SUFFIXES SDL SDL12
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QC_WIZ_SDL_TTF_H OR NOT QC_WIZ_SDL_IMAGE_H)
    # the modules look where CMake's search looks (the same roots)
    find_package(SDL_ttf QUIET)
    find_package(SDL_image QUIET)
    if(NOT SDL_TTF_FOUND OR NOT SDL_IMAGE_FOUND)
        message(FATAL_ERROR "SDL_ttf.h or SDL_image.h not found: searched ${qc_wiz_include_list} "
                            "(with SDL/), and FindSDL_ttf and FindSDL_image found none")
    endif()
    set(QC_WIZ_SDL_TTF_H ${SDL_TTF_INCLUDE_DIRS})
    set(QC_WIZ_SDL_IMAGE_H ${SDL_IMAGE_INCLUDE_DIRS})
endif()

# In link order: each needs those after it. FreeType is built with zlib on
# the Wiz toolchains; QC_WIZ_EXTRA_LIBS adds what another build of it needs.
set(QC_WIZ_EXTRA_LIBS "" CACHE STRING "More libraries for the handheld link (say -lbz2)")
qc_wiz_find_library(QC_WIZ_SDL_TTF_LIBRARY SDL_ttf)
qc_wiz_find_library(QC_WIZ_SDL_IMAGE_LIBRARY SDL_image)
qc_wiz_find_library(QC_WIZ_FREETYPE_LIBRARY freetype)
qc_wiz_find_library(QC_WIZ_PNG_LIBRARY png)
qc_wiz_find_library(QC_WIZ_Z_LIBRARY z)
add_library(qc_wiz_libs INTERFACE)
target_include_directories(qc_wiz_libs INTERFACE ${QC_WIZ_SDL_TTF_H} ${QC_WIZ_SDL_IMAGE_H})
target_link_libraries(qc_wiz_libs INTERFACE
    ${QC_WIZ_SDL_TTF_LIBRARY} ${QC_WIZ_SDL_IMAGE_LIBRARY} ${QC_WIZ_FREETYPE_LIBRARY}
    ${QC_WIZ_PNG_LIBRARY} ${QC_WIZ_Z_LIBRARY} ${QC_WIZ_EXTRA_LIBS} qc_wiz_sdl m)
# The linker follows the firmware libSDL's own dependencies to check it; they
# sit beside it in the toolchain. No -rpath: the device has its own folders.
foreach(dir ${qc_wiz_lib_dirs})
    if(IS_DIRECTORY ${dir})
        target_link_options(qc_wiz_libs INTERFACE -Wl,-rpath-link,${dir})
    endif()
endforeach()

# ---- the C++ runtime ---------------------------------------------------------

# The firmware has a libstdc++ of its own; only a toolchain whose runtime is
# that one (the vendor's SDK) may leave it shared. gcc before 4.5 has no
# -static-libstdc++: the program is linked by the C driver, which adds no
# runtime of its own, with libstdc++.a named as a file.
option(QC_WIZ_STATIC_CXX_RUNTIME "Link the C++ runtime into the handheld program" ON)
if(QC_WIZ_STATIC_CXX_RUNTIME)
    separate_arguments(qc_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${qc_flags} -print-file-name=libstdc++.a
                    OUTPUT_VARIABLE QC_WIZ_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${QC_WIZ_LIBSTDCXX}" OR NOT EXISTS "${QC_WIZ_LIBSTDCXX}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no libstdc++.a (-print-file-name answers "
                            "'${QC_WIZ_LIBSTDCXX}'): set QC_WIZ_STATIC_CXX_RUNTIME=OFF if the toolchain's "
                            "libstdc++ is the firmware's")
    endif()
    message(STATUS "C++ runtime linked in: ${QC_WIZ_LIBSTDCXX}")
    # CMake would still add the C++ compiler's own -lstdc++ to a link by the C
    # driver (its "implicit" libraries), and that finds libstdc++.so
    list(REMOVE_ITEM CMAKE_CXX_IMPLICIT_LINK_LIBRARIES stdc++)
endif()

function(qc_wiz_link_runtime target)
    if(QC_WIZ_STATIC_CXX_RUNTIME)
        set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
        target_link_libraries(${target} PRIVATE ${QC_WIZ_LIBSTDCXX} m)
    endif()
    target_link_options(${target} PRIVATE -static-libgcc)
endfunction()
