# The Debian package (cpack -G DEB in the build folder): the program and its site under
# /opt/rostermark as the install rules lay them out, the systemd unit, and the maintainer scripts
# that create the settings and secrets files and enable and start the service.

set(RM_PACKAGE_PREFIX /opt)
set(RM_PROGRAM_DIR ${RM_PACKAGE_PREFIX}/rostermark)
set(RM_SERVICE_UNIT svcRostermarkMonitor.service)
set(RM_UNIT_DIR /lib/systemd/system)

# The unit is written by the program's own code for the installed path (packaging/unit_file.cpp).
add_executable(rm_unit_file ${CMAKE_CURRENT_LIST_DIR}/unit_file.cpp)
target_link_libraries(rm_unit_file PRIVATE rm_service rm_platform)
set(RM_UNIT_FILE ${CMAKE_BINARY_DIR}/packaging/${RM_SERVICE_UNIT})
add_custom_command(OUTPUT ${RM_UNIT_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND rm_unit_file ${CMAKE_BINARY_DIR}/packaging ${RM_PROGRAM_DIR}/RostermarkMonitorService
  DEPENDS rm_unit_file
  VERBATIM)
add_custom_target(rm_unit ALL DEPENDS ${RM_UNIT_FILE})

# Only the package installs the unit: a plain "cmake --install" (the demo's) leaves the host's
# systemd alone.
install(FILES ${RM_UNIT_FILE} DESTINATION ${RM_UNIT_DIR} COMPONENT systemd EXCLUDE_FROM_ALL)

foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in
                 ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rostermark-monitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "REST service for the maintenance of a Firebird database server")
set(CPACK_PACKAGE_DESCRIPTION
    "Rostermark Monitor runs on the machine of a Firebird database server and offers a REST\n\
interface on HTTP port 8080 through which support tools back up, validate and sweep its\n\
databases and start and stop the server.")
set(CPACK_PACKAGE_CONTACT "Rostermark Monitor developers <rostermark@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${RM_PACKAGE_PREFIX})
set(CPACK_INSTALL_PREFIX ${RM_PACKAGE_PREFIX})
# The unit's absolute destination lands in the package's tree, not on the building machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# One package of the program (the unnamed component) and the unit.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified systemd)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kill for the unit's reload.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server, firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/postinst ${CMAKE_BINARY_DIR}/packaging/prerm
    ${CMAKE_BINARY_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
