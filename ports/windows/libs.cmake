# The libraries of the Windows build, as ports/windows/deps.sh makes them:
# SDL as SDL.dll (its import library), SDL_ttf, SDL_image, FreeType, libpng
# and zlib static. A static library's own dependencies come only with
# pkg-config's static flags, so those go on every link.
foreach(set QC_SDL QC_SDL_IMAGE)
    target_link_libraries(PkgConfig::${set} INTERFACE ${${set}_STATIC_LDFLAGS})
    # SDL's headers rename main to SDL_main for SDLmain. The game defines
    # SDL_main itself; the test programs are console programs with a main of
    # their own, which the rename would take away.
    get_target_property(qc_options PkgConfig::${set} INTERFACE_COMPILE_OPTIONS)
    if(qc_options)
        list(REMOVE_ITEM qc_options -Dmain=SDL_main)
        set_target_properties(PkgConfig::${set} PROPERTIES INTERFACE_COMPILE_OPTIONS "${qc_options}")
    endif()
endforeach()

# GNU ld lays out a program's import tables in the order of the paths of the
# import libraries they come from. Named by its full path, SDL's import
# library puts SDL.dll before or after Windows' own DLLs depending on where
# build-deps-mingw/ is (/build sorts before /usr, /home after), so the same
# sources gave another program in another folder. Here SDL comes only through
# -lSDL of the static flags, which the program finds in a folder named
# relative to its build folder (ports/windows/port.cmake).
foreach(set QC_SDL QC_SDL_IMAGE)
    get_target_property(qc_libs PkgConfig::${set} INTERFACE_LINK_LIBRARIES)
    list(FILTER qc_libs EXCLUDE REGEX "/libSDL\\.dll\\.a$")
    if(NOT "-lSDL" IN_LIST qc_libs)
        message(FATAL_ERROR "The static flags of ${set} do not name -lSDL: ${${set}_STATIC_LDFLAGS}")
    endif()
    set_target_properties(PkgConfig::${set} PROPERTIES INTERFACE_LINK_LIBRARIES "${qc_libs}")
endforeach()
find_library(QC_SDL_IMPORT_LIBRARY NAMES libSDL.dll.a HINTS ${QC_SDL_LIBRARY_DIRS} NO_CMAKE_FIND_ROOT_PATH REQUIRED)

find_library(QC_SDLMAIN NAMES SDLmain HINTS ${QC_SDL_LIBRARY_DIRS} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# SDL.dll, shipped beside the program
pkg_get_variable(qc_sdl_prefix sdl prefix)
find_file(QC_SDL_DLL NAMES SDL.dll HINTS ${qc_sdl_prefix}/bin ${QC_SDL_LIBRARY_DIRS}/../bin
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
