# Run by `cmake --install` (and so by CPack): the headless client's systemd
# units and its example settings. The units name the package's paths,
# /usr/bin and /etc; an install under another prefix gets units that name
# its own. Expects QUORVEL_RES, QUORVEL_BINDIR and QUORVEL_SERVICE_STAGE.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
foreach(manager system user)
  file(READ "${QUORVEL_RES}/systemd/${manager}/quorveld.service" unit)
  string(REPLACE "/usr/bin/" "${CMAKE_INSTALL_PREFIX}/${QUORVEL_BINDIR}/" unit "${unit}")
  string(REPLACE "/etc/quorvel/" "${etc}/quorvel/" unit "${unit}")
  file(WRITE "${QUORVEL_SERVICE_STAGE}/${manager}/quorveld.service" "${unit}")
  file(INSTALL "${QUORVEL_SERVICE_STAGE}/${manager}/quorveld.service"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/${manager}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(INSTALL "${QUORVEL_RES}/quorveld.conf" DESTINATION "${etc}/quorvel"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
