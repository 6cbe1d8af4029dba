# The Debian package (cpack -G DEB in the build tree, or the package
# target): what install.cmake installs, under /usr, with its dependencies
# computed from the binary by dpkg-shlibdeps. Its one maintainer script, the
# postinst, gives the capture helper its file capabilities (a package cannot
# carry them) and makes the system service's user; it enables no service.
# Nothing runs at removal, which leaves every user's settings
# (~/.config/quorvel) alone, and the service's user with them.
set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <developers@quorvel.org>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for broadband networks with a login portal")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvel logs a desktop in to a campus or apartment broadband network that\n"
  "admits its users through an authentication portal. It shows the account's\n"
  "remaining traffic, time and checkout date, keeps the session alive, lives\n"
  "in the tray and logs out when the desktop session ends.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what shlibdeps finds: Qt loads its display plugins at run time,
# so no library link names them; the dialogs' texts are Chinese and need a
# font with CJK glyphs; the browser is reached through xdg-open; the chime
# (whose module brings Qt Multimedia through shlibdeps) plays through the
# PulseAudio client library that Qt Multimedia loads, to whichever sound
# server the desktop runs. setcap comes from libcap2-bin, for the postinst.
# The client loads libcurl on the first exchange with the portal, so its link
# does not name it; quorveld links it, and then shlibdeps names it with its
# version. Qt's Wayland platform serves a session without an X display.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, fonts-wqy-zenhei | fonts-noto-cjk, xdg-utils, libcap2-bin")
if(NOT TARGET quorveld)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libcurl4")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland")
# With the headless client, the postinst also makes the system service's
# user (through adduser), and the example settings are a conffile.
set(QUORVEL_DEBIAN ${PROJECT_SOURCE_DIR}/res/debian)
file(READ ${QUORVEL_DEBIAN}/postinst QUORVEL_POSTINST)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst)
if(TARGET quorveld)
  file(READ ${QUORVEL_DEBIAN}/postinst-service QUORVEL_POSTINST_SERVICE)
  string(APPEND QUORVEL_POSTINST "${QUORVEL_POSTINST_SERVICE}")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QUORVEL_DEBIAN}/conffiles)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/postinst CONTENT "${QUORVEL_POSTINST}" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
