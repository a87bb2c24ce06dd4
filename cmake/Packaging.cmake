# What `cmake --install` puts where, and the Debian packages `snipvault` (the paster, component
# client) and `snipvault-server` (the reference clip service, component server) made by CPack.
# The packages are built from the `package` preset, whose prefix is /usr.
include(GNUInstallDirs)

set(SNIPVAULT_PACKAGE_CONTACT "Snipvault developers <developers@snipvault.test>"
  CACHE STRING "Maintainer field of the Debian packages")

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)
# Under the prefix /usr, GNUInstallDirs puts this in /etc; the unit names the same file.
set(SNIPVAULT_SERVER_ENV_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/snipvault-server)
# Honours SOURCE_DATE_EPOCH, so a reproducible build gets a fixed date.
string(TIMESTAMP SNIPVAULT_RELEASE_DATE "%Y-%m-%d" UTC)

# The paster with its desktop entry, icon and AppStream metainfo.
if(SNIPVAULT_BUILD_CLIENT)
  if(TARGET snipvault_launcher)
    # `snipvault` is the launcher; the program it starts sits where app/ builds it relative to it.
    install(TARGETS snipvault_launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
    install(TARGETS snipvault RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/snipvault
      COMPONENT client)
  else()
    install(TARGETS snipvault RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  endif()
  install(FILES ${_pkg}/linux/snipvault.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/snipvault.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
  configure_file(${_pkg}/linux/org.snipvault.snipvault.metainfo.xml.in
    ${_pkg_out}/org.snipvault.snipvault.metainfo.xml @ONLY)
  install(FILES ${_pkg_out}/org.snipvault.snipvault.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()

# The service with its systemd unit, account and options file. The unit directory follows the
# prefix, so a /usr/local install lands where systemd also looks.
if(SNIPVAULT_BUILD_SERVER)
  install(TARGETS snipvault-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  configure_file(${_pkg}/linux/snipvault-server.service.in
    ${_pkg_out}/snipvault-server.service @ONLY)
  install(FILES ${_pkg_out}/snipvault-server.service
    DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system COMPONENT server)
  install(FILES ${_pkg}/linux/snipvault-server.sysusers
    DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d RENAME snipvault-server.conf
    COMPONENT server)
  # Root only: a database address in it may carry a password.
  install(FILES ${_pkg}/linux/snipvault-server.default
    DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME snipvault-server
    PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT server)
  configure_file(${_pkg}/debian/server/conffiles.in ${_pkg_out}/debian/server/conffiles @ONLY)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()

# Debian packages: `make package`, or `cpack` in build/package.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME snipvault)
set(CPACK_PACKAGE_VENDOR Snipvault)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SNIPVAULT_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME snipvault)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION utils)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 platform plugin of Qt and
# libsecret, which QtKeychain opens for the Secret Service.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "tray-resident paster of team text clips
Snipvault lives in the notification area. A global hotkey brings up a window
of text clips shown as cards, narrowed by a search box and a team and project
menu; choosing a card puts its text into the application you were typing in.
Clips come from a team clip service, and every text you copy becomes a local
clip that can be uploaded into a project.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME snipvault-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${_pkg}/debian/server/postinst ${_pkg}/debian/server/prerm ${_pkg}/debian/server/postrm
  ${_pkg_out}/debian/server/conffiles)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "reference clip service for the Snipvault paster
A small clip service (SQLite, HTTP/JSON) for the Snipvault paster: accounts,
teams, projects and clips, browser pages to edit them, and an update feed. It
runs as a systemd service under its own unprivileged account with its
database in /var/lib/snipvault-server; options go into
/etc/default/snipvault-server.")

include(CPack)
