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
#   share/doc/quarryclash/copyright          the game's and the font's licences
#   share/applications/quarryclash.desktop   the menu entry
#   share/icons/hicolor/{48x48,64x64,128x128}/apps/quarryclash.png
#                                            drawn by tools/make_icon.cpp
#   share/man/man6/quarryclash.6.gz
#   games/quarryclash-relay                  the online duel's relay (relay/)
#   lib/systemd/system/quarryclash-relay.service
#   share/man/man6/quarryclash-relay.6.gz
# The package's postinst makes the relay service's ticket key in
# /etc/quarryclash-relay; its postrm takes it away on purge.
if(NOT TARGET quarryclash OR CMAKE_CROSSCOMPILING OR WIN32)
    return()
endif()

set(QC_PACKAGE_MAINTAINER "Quarry Clash maintainers <maintainers@users.noreply.c-seed-6e7d1a8b.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(QC_INSTALL_BINDIR "games")
set(QC_INSTALL_PROGRAMDIR "lib/games/quarryclash")
set(QC_INSTALL_DATADIR "share/games/quarryclash")
set(QC_INSTALL_DOCDIR "share/doc/quarryclash")

set(qc_pkg_src ${PROJECT_SOURCE_DIR}/ports/linux)
set(qc_pkg_out ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${qc_pkg_out})

# the launcher: from games/ up to the prefix
file(RELATIVE_PATH QC_PREFIX_FROM_BIN /prefix/${QC_INSTALL_BINDIR} /prefix)
configure_file(${qc_pkg_src}/quarryclash.in ${qc_pkg_out}/quarryclash @ONLY)
configure_file(${qc_pkg_src}/quarryclash.6.in ${qc_pkg_out}/quarryclash.6 @ONLY)
configure_file(${qc_pkg_src}/changelog.in ${qc_pkg_out}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/relay/quarryclash-relay.6.in ${qc_pkg_out}/quarryclash-relay.6 @ONLY)

# /usr/share/doc/quarryclash/copyright in Debian's machine-readable format:
# the game's code under the zlib licence (the text of LICENSE without its
# copyright line, which the Files: stanza carries), the font under its own,
# whose stand-alone License: paragraph is taken from the font's notice. In
# the format a licence text is a continuation: each line indented by one
# space, an empty line written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE qc_license)
if(NOT qc_license MATCHES "^Copyright [^\n]*\n")
    message(FATAL_ERROR "LICENSE does not start with its copyright line")
endif()
string(FIND "${qc_license}" "\n" qc_at)
string(SUBSTRING "${qc_license}" ${qc_at} -1 qc_license)
string(STRIP "${qc_license}" qc_license)
string(REPLACE "\n" "\n " QC_ZLIB_TEXT " ${qc_license}")
# an empty line is now a lone space; twice, for empty lines in a row
foreach(pass 1 2)
    string(REPLACE "\n \n" "\n .\n" QC_ZLIB_TEXT "${QC_ZLIB_TEXT}")
endforeach()
file(READ ${PROJECT_SOURCE_DIR}/gfx/COPYRIGHT.TXT qc_font_notice)
string(FIND "${qc_font_notice}" "\n\nLicense: Bitstream\n" qc_at REVERSE)
if(qc_at LESS 0)
    message(FATAL_ERROR "gfx/COPYRIGHT.TXT has no stand-alone 'License: Bitstream' paragraph")
endif()
math(EXPR qc_at "${qc_at} + 2")
string(SUBSTRING "${qc_font_notice}" ${qc_at} -1 QC_FONT_LICENSE)
string(STRIP "${QC_FONT_LICENSE}" QC_FONT_LICENSE)
configure_file(${qc_pkg_src}/copyright.in ${qc_pkg_out}/copyright @ONLY)

# the icons, each size drawn for itself with the game's primitives: 48 is
# the freedesktop.org minimum, 64 and 128 for menus and docks that want more
set(QC_PACKAGE_ICON_SIZES 48 64 128)
set(qc_pkg_icons "")
foreach(size ${QC_PACKAGE_ICON_SIZES})
    qc_draw_icon(${qc_pkg_out}/icons/${size}x${size}/quarryclash.png ${size})
    list(APPEND qc_pkg_icons ${qc_pkg_out}/icons/${size}x${size}/quarryclash.png)
endforeach()
# Debian wants compressed manual pages and changelogs, without time stamps
foreach(doc quarryclash.6 quarryclash-relay.6 changelog)
    add_custom_command(OUTPUT ${qc_pkg_out}/${doc}.gz
                       COMMAND gzip -9nc ${qc_pkg_out}/${doc} > ${qc_pkg_out}/${doc}.gz
                       DEPENDS ${qc_pkg_out}/${doc})
endforeach()
add_custom_target(qc_package_files ALL
                  DEPENDS ${qc_pkg_icons} ${qc_pkg_out}/quarryclash.6.gz ${qc_pkg_out}/quarryclash-relay.6.gz
                          ${qc_pkg_out}/changelog.gz)

install(TARGETS quarryclash RUNTIME DESTINATION ${QC_INSTALL_PROGRAMDIR})
install(PROGRAMS ${qc_pkg_out}/quarryclash DESTINATION ${QC_INSTALL_BINDIR})
install(FILES gfx/Vera.ttf DESTINATION ${QC_INSTALL_DATADIR}/gfx)
install(FILES ${qc_pkg_out}/copyright ${qc_pkg_out}/changelog.gz DESTINATION ${QC_INSTALL_DOCDIR})
install(FILES ${qc_pkg_src}/quarryclash.desktop DESTINATION share/applications)
foreach(size ${QC_PACKAGE_ICON_SIZES})
    install(FILES ${qc_pkg_out}/icons/${size}x${size}/quarryclash.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${qc_pkg_out}/quarryclash.6.gz DESTINATION share/man/man6)
install(FILES ${qc_pkg_src}/lintian-overrides DESTINATION share/lintian/overrides RENAME quarryclash)
install(TARGETS quarryclash-relay RUNTIME DESTINATION ${QC_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/relay/quarryclash-relay.service DESTINATION lib/systemd/system)
install(FILES ${qc_pkg_out}/quarryclash-relay.6.gz DESTINATION share/man/man6)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarryclash)
set(CPACK_PACKAGE_VERSION ${QC_VERSION})
set(CPACK_PACKAGE_CONTACT ${QC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player duel: draw your fighters, then shoot it out")
set(CPACK_PACKAGE_DESCRIPTION "Two players share one keyboard and one mouse. Each sketches a fighter on a
grid of 50 by 30 cells; then the fighters square up from opposite edges of
the screen and shoot at each other and at the blocks tumbling down between
them. Whoever gets beyond 999 points first wins.
.
The package also holds quarryclash-relay, the meeting point for online
duels, with a sandboxed systemd service for it (not enabled).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# the package's folders as Debian has them, whatever the umask of the build
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program really links (dpkg-shlibdeps)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# and the one it loads by name: the relay's event loop, libwebsockets' libuv
# plugin (without it the relay serves on lws's slower default loop)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebsockets-evlib-uv")
# the relay service's key (postinst makes it, postrm purges it)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${qc_pkg_src}/postinst;${qc_pkg_src}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# cpack dates the package's members and its ar archive from SOURCE_DATE_EPOCH
# when set (else: now, so no two packages were alike). A plain "cpack" in the
# build folder takes the source date as cmake/source-date.cmake finds it when
# cpack runs, not when the tree was configured, which may be commits ago.
set(CPACK_PROJECT_CONFIG_FILE ${qc_pkg_out}/cpack-config.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
set(PROJECT_SOURCE_DIR "@PROJECT_SOURCE_DIR@")
include("${PROJECT_SOURCE_DIR}/cmake/source-date.cmake")
set(ENV{SOURCE_DATE_EPOCH} "${QC_SOURCE_DATE_EPOCH}")
]] @ONLY)
include(CPack)
