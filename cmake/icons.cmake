# qc_draw_icon(OUT.png SIZE [maskable]): a build rule that draws the game's
# icon at SIZE pixels (16 to 512) with tools/make_icon.cpp, which lays out
# every size for itself; "maskable" draws it for launchers that cut icons to
# a shape of their own. Targets that ship the icon depend on OUT.png.
#
# A native build runs its own qc_make_icon. A cross build cannot run what it
# compiles, so it builds make_icon for this machine (tools/icon: the host's
# compiler, SDL 1.2 and libpng), or runs the program named by QC_ICON_TOOL:
# a make_icon built elsewhere, for a machine without SDL's headers.
set(QC_ICON_TOOL "" CACHE FILEPATH "A make_icon for this machine (cross builds; empty: build one)")

if(QC_ICON_TOOL)
    set(qc_icon_tool "${QC_ICON_TOOL}")
    set(qc_icon_tool_target "")
elseif(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(qc_icon_tool_dir ${PROJECT_BINARY_DIR}/icon-tool)
    # No toolchain file and none of this tree's settings: the tool is built as
    # for a plain host tree.
    ExternalProject_Add(qc_icon_tool
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/icon
        BINARY_DIR ${qc_icon_tool_dir}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${qc_icon_tool_dir}/make_icon
        BUILD_ALWAYS TRUE
        EXCLUDE_FROM_ALL TRUE)
    set(qc_icon_tool ${qc_icon_tool_dir}/make_icon)
    set(qc_icon_tool_target qc_icon_tool ${qc_icon_tool})
else()
    find_package(PNG REQUIRED)
    add_executable(qc_make_icon tools/make_icon.cpp)
    target_link_libraries(qc_make_icon PRIVATE qc_rasterops PNG::PNG)
    target_compile_options(qc_make_icon PRIVATE ${QC_WARNINGS})
    set(qc_icon_tool $<TARGET_FILE:qc_make_icon>)
    set(qc_icon_tool_target qc_make_icon)
endif()

function(qc_draw_icon out size)
    get_filename_component(dir "${out}" DIRECTORY)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND timeout 60 env SDL_AUDIODRIVER=dummy ${qc_icon_tool} ${out} ${size} ${ARGN}
        DEPENDS ${qc_icon_tool_target} ${PROJECT_SOURCE_DIR}/tools/make_icon.cpp
        COMMENT "Drawing the ${size}x${size} icon ${ARGN}"
        VERBATIM)
endfunction()
