# What `cmake --install` puts on a system, in the GNU directories under
# CMAKE_INSTALL_PREFIX: the client, its desktop entry, its icon in the
# hicolor theme, its AppStream metadata, the manual pages and the package's
# documents; the headless client with its systemd units and settings.
include(GNUInstallDirs)

# The client finds its two helper programs beside itself: the status page
# viewer and the capture helper.
install(TARGETS quorvel quorvel-status-page quorvel-guard
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The chime's player, in the program's own library folder (CChime looks
# there after beside itself).
if(TARGET quorvel-chime)
  install(TARGETS quorvel-chime LIBRARY DESTINATION ${QUORVEL_CHIME_MODULE_DIR})
endif()
# The keyring and the session watch, loaded from there too.
install(TARGETS quorvel-bus LIBRARY DESTINATION ${QUORVEL_MODULE_DIR})
# The capture helper gets the two privileges it works with, and the client
# none. An install as root onto this system sets them here; a staged one
# (DESTDIR, a package) leaves it to the package's postinst or says what to
# run.
install(CODE "set(QUORVEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  set(helper "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QUORVEL_BINDIR}/quorvel-guard")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0" AND "$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND setcap cap_net_raw,cap_net_admin+ep "${helper}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "setcap on ${helper} failed")
    endif()
  else()
    message(STATUS "The capture helper needs: setcap cap_net_raw,cap_net_admin+ep ${helper}")
  endif()
]])

set(QUORVEL_RES ${PROJECT_SOURCE_DIR}/res)
install(FILES ${QUORVEL_RES}/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUORVEL_RES}/org.quorvel.Quorvel.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${QUORVEL_RES}/icons/hicolor/${size}x${size}/apps/quorvel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QUORVEL_RES}/icons/quorvel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The headless client and its control tool, where they are built, with
# their systemd units (installed, enabled by no one) and example settings.
set(QUORVEL_HEADLESS_MAN_PAGES "")
if(TARGET quorveld AND TARGET quorvelctl)
  install(TARGETS quorveld quorvelctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "set(QUORVEL_RES \"${QUORVEL_RES}\")
    set(QUORVEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(QUORVEL_SERVICE_STAGE \"${CMAKE_BINARY_DIR}/install-service\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_service.cmake)
  set(QUORVEL_HEADLESS_MAN_PAGES quorveld.1 quorvelctl.1)
endif()

# Manual pages and changelog compressed as Debian wants them: gzip -9, no
# name or time stamp inside, so the package builds the same every time.
set(QUORVEL_GZ_DIR ${CMAKE_BINARY_DIR}/install-gz)
set(QUORVEL_MAN_PAGES quorvel.1 quorvel-guard.1 quorvel-status-page.1 ${QUORVEL_HEADLESS_MAN_PAGES})
foreach(doc ${QUORVEL_MAN_PAGES} changelog)
  add_custom_command(OUTPUT ${QUORVEL_GZ_DIR}/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_GZ_DIR}
    COMMAND gzip -9nc ${QUORVEL_RES}/${doc} > ${QUORVEL_GZ_DIR}/${doc}.gz
    DEPENDS ${QUORVEL_RES}/${doc}
    VERBATIM)
endforeach()
list(TRANSFORM QUORVEL_MAN_PAGES PREPEND ${QUORVEL_GZ_DIR}/ OUTPUT_VARIABLE QUORVEL_MAN_GZ)
list(TRANSFORM QUORVEL_MAN_GZ APPEND .gz)
add_custom_target(quorvel_install_docs ALL DEPENDS ${QUORVEL_MAN_GZ} ${QUORVEL_GZ_DIR}/changelog.gz)
install(FILES ${QUORVEL_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVEL_GZ_DIR}/changelog.gz ${QUORVEL_RES}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
