# What `cmake --install` puts on a system, in the GNU directories under
# CMAKE_INSTALL_PREFIX: the client, its desktop entry, its icon in the
# hicolor theme, its AppStream metadata, the manual page and the package's
# documents.
include(GNUInstallDirs)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The privileged helper quorvel-guard will be installed here, beside the
# client, with an install(CODE) step that runs
#   setcap cap_net_raw,cap_net_admin+ep <bindir>/quorvel-guard
# when the install runs as root (a package sets it in its postinst), and
# otherwise prints that command for the user to run.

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

# Manual page and changelog compressed as Debian wants them: gzip -9, no
# name or time stamp inside, so the package builds the same every time.
set(QUORVEL_GZ_DIR ${CMAKE_BINARY_DIR}/install-gz)
foreach(doc quorvel.1 changelog)
  add_custom_command(OUTPUT ${QUORVEL_GZ_DIR}/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_GZ_DIR}
    COMMAND gzip -9nc ${QUORVEL_RES}/${doc} > ${QUORVEL_GZ_DIR}/${doc}.gz
    DEPENDS ${QUORVEL_RES}/${doc}
    VERBATIM)
endforeach()
add_custom_target(quorvel_install_docs ALL
  DEPENDS ${QUORVEL_GZ_DIR}/quorvel.1.gz ${QUORVEL_GZ_DIR}/changelog.gz)
install(FILES ${QUORVEL_GZ_DIR}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVEL_GZ_DIR}/changelog.gz ${QUORVEL_RES}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
