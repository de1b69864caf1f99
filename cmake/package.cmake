# Installing the desktop program on Linux (cmake --install) and its Debian
# package (cpack -G DEB, in the build folder: quarryclash_VERSION_amd64.deb).
#
# The program opens gfx/Vera.ttf relative to its working directory, so it is
# installed out of PATH, beside nothing, and a launcher on PATH starts it in
# its data folder. The launcher finds both from its own place, so any
# --prefix works. Layout under the prefix:
#   games/quarryclash                        the launcher
#   lib/games/quarryclash/quarryclash        the program
#   share/games/quarryclash/gfx/Vera.ttf     the font
#   share/doc/quarryclash/copyright          the game's and the font's notice
#   share/applications/quarryclash.desktop   the menu entry
#   share/icons/hicolor/64x64/apps/quarryclash.png   drawn by tools/make_icon.cpp
#   share/man/man6/quarryclash.6.gz
if(NOT TARGET quarryclash OR CMAKE_CROSSCOMPILING OR WIN32)
    return()
endif()

set(QC_PACKAGE_MAINTAINER "Quarry Clash maintainers <maintainers@users.noreply.c-seed-6e7d1a8b.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(QC_INSTALL_BINDIR "games")
set(QC_INSTALL_PROGRAMDIR "lib/games/quarryclash")
set(QC_INSTALL_DATADIR "share/games/quarryclash")
set(QC_INSTALL_DOCDIR "share/doc/quarryclash")

set(qc_pkg_src ${PROJECT_SOURCE_DIR}/cmake/package)
set(qc_pkg_out ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${qc_pkg_out})

# the launcher: from games/ up to the prefix
file(RELATIVE_PATH QC_PREFIX_FROM_BIN /prefix/${QC_INSTALL_BINDIR} /prefix)
configure_file(${qc_pkg_src}/quarryclash.in ${qc_pkg_out}/quarryclash @ONLY)
configure_file(${qc_pkg_src}/quarryclash.6.in ${qc_pkg_out}/quarryclash.6 @ONLY)
configure_file(${qc_pkg_src}/changelog.in ${qc_pkg_out}/changelog @ONLY)
configure_file(${qc_pkg_src}/copyright.in ${qc_pkg_out}/copyright.head @ONLY)
file(READ ${qc_pkg_out}/copyright.head qc_copyright)
file(READ ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT qc_font_notice)
file(WRITE ${qc_pkg_out}/copyright.new "${qc_copyright}${qc_font_notice}")
configure_file(${qc_pkg_out}/copyright.new ${qc_pkg_out}/copyright COPYONLY)

# the icon, drawn with the game's primitives
qc_draw_icon(${qc_pkg_out}/quarryclash.png 64)
# Debian wants compressed manual pages and changelogs, without time stamps
foreach(doc quarryclash.6 changelog)
    add_custom_command(OUTPUT ${qc_pkg_out}/${doc}.gz
                       COMMAND gzip -9nc ${qc_pkg_out}/${doc} > ${qc_pkg_out}/${doc}.gz
                       DEPENDS ${qc_pkg_out}/${doc})
endforeach()
add_custom_target(qc_package_files ALL
                  DEPENDS ${qc_pkg_out}/quarryclash.png ${qc_pkg_out}/quarryclash.6.gz ${qc_pkg_out}/changelog.gz)

install(TARGETS quarryclash RUNTIME DESTINATION ${QC_INSTALL_PROGRAMDIR})
install(PROGRAMS ${qc_pkg_out}/quarryclash DESTINATION ${QC_INSTALL_BINDIR})
install(FILES gfx/Vera.ttf DESTINATION ${QC_INSTALL_DATADIR}/gfx)
install(FILES ${qc_pkg_out}/copyright ${qc_pkg_out}/changelog.gz DESTINATION ${QC_INSTALL_DOCDIR})
install(FILES ${qc_pkg_src}/quarryclash.desktop DESTINATION share/applications)
install(FILES ${qc_pkg_out}/quarryclash.png DESTINATION share/icons/hicolor/64x64/apps)
install(FILES ${qc_pkg_out}/quarryclash.6.gz DESTINATION share/man/man6)
install(FILES ${qc_pkg_src}/lintian-overrides DESTINATION share/lintian/overrides RENAME quarryclash)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarryclash)
set(CPACK_PACKAGE_VERSION ${QC_VERSION})
set(CPACK_PACKAGE_CONTACT ${QC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player duel: draw your fighters, then shoot it out")
set(CPACK_PACKAGE_DESCRIPTION "Two players share one keyboard and one mouse. Each sketches a fighter on a
grid of 50 by 30 cells; then the fighters square up from opposite edges of
the screen and shoot at each other and at the blocks tumbling down between
them. Whoever gets beyond 999 points first wins.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program really links (dpkg-shlibdeps)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
