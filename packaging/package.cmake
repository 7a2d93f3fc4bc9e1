# The Debian package (cpack -G DEB in the build folder), in Debian's places: the program in
# /usr/sbin, its pages in /usr/share/rostermark-monitor, the settings (a configuration file) in
# /etc/rostermark-monitor, a state folder in /var/lib/rostermark-monitor, the systemd unit, the
# manual page and the documentation; the maintainer scripts make the secrets, move the files of
# the earlier /opt/rostermark layout, and enable and start the service. Only the component "deb"
# goes into it; a plain "cmake --install" (a copy by hand) installs the other rules, everything
# in one folder.

# The folders come from the one place that decides them for the program,
# src/platform/file_locations.h: RM_PACKAGE_<Program|Site|Config|State|Sibling>_DIR.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/platform/file_locations.h RM_LAYOUT_LINES
     REGEX "inline constexpr char kPackage[A-Za-z]+Folder")
foreach(line ${RM_LAYOUT_LINES})
  string(REGEX MATCH "kPackage([A-Za-z]+)Folder\\[\\] = \"([^\"]*)\"" matched "${line}")
  set(RM_PACKAGE_${CMAKE_MATCH_1}_DIR ${CMAKE_MATCH_2})
endforeach()
foreach(folder Program Site Config State Sibling)
  if(NOT RM_PACKAGE_${folder}_DIR)
    message(FATAL_ERROR "src/platform/file_locations.h names no kPackage${folder}Folder")
  endif()
endforeach()
set(RM_PROGRAM_NAME RostermarkMonitorService)
set(RM_SERVICE_UNIT svcRostermarkMonitor.service)
set(RM_OLD_PROGRAM_DIR /opt/rostermark)  # the layout of the packages before 1.1.0
set(RM_GENERATED ${CMAKE_BINARY_DIR}/packaging)

# The package's version, date and maintainer are those of the newest changelog entry, which must
# be the project's version.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog RM_CHANGELOG_HEAD LIMIT_COUNT 1)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog RM_CHANGELOG_TRAILERS REGEX "^ -- ")
list(GET RM_CHANGELOG_TRAILERS 0 RM_CHANGELOG_TRAILER)
string(REGEX MATCH "\\(([^)]*)\\)" matched "${RM_CHANGELOG_HEAD}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog begins with version ${CMAKE_MATCH_1}, "
                      "the project is ${PROJECT_VERSION}: add an entry for it")
endif()
string(REGEX MATCH "^ -- (.*>)  [A-Za-z]+, ([0-9]+ [A-Za-z]+ [0-9]+)" matched
       "${RM_CHANGELOG_TRAILER}")
set(RM_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
set(RM_PACKAGE_DATE "${CMAKE_MATCH_2}")

# The unit, the shipped settings file, the secrets example and the manual page, written by the
# program's own code (packaging/package_files.cpp) from what it reads and where it looks.
add_executable(rm_package_files ${CMAKE_CURRENT_LIST_DIR}/package_files.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/man_page.cpp)
target_link_libraries(rm_package_files PRIVATE rm_service rm_config rm_platform)
set(RM_PACKAGE_FILES
    ${RM_GENERATED}/${RM_SERVICE_UNIT} ${RM_GENERATED}/${RM_PROGRAM_NAME}.ini
    ${RM_GENERATED}/${RM_PROGRAM_NAME}.secrets.example ${RM_GENERATED}/${RM_PROGRAM_NAME}.8)
add_custom_command(OUTPUT ${RM_PACKAGE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RM_GENERATED}
  COMMAND rm_package_files ${RM_GENERATED} ${RM_PACKAGE_Program_DIR}/${RM_PROGRAM_NAME}
          ${CMAKE_CURRENT_LIST_DIR}/RostermarkMonitorService.8.in ${PROJECT_VERSION}
          "${RM_PACKAGE_DATE}"
  DEPENDS rm_package_files ${CMAKE_CURRENT_LIST_DIR}/RostermarkMonitorService.8.in
  VERBATIM)
# Compressed as Debian compresses documentation: gzip -9 without a name or time stamp inside.
set(RM_GZIPPED)
foreach(pair "${RM_GENERATED}/${RM_PROGRAM_NAME}.8|${RM_PROGRAM_NAME}.8.gz"
             "${CMAKE_CURRENT_LIST_DIR}/debian/changelog|changelog.gz"
             "${CMAKE_SOURCE_DIR}/README.md|README.md.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${RM_GENERATED}/${target}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${RM_GENERATED}/${target}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND RM_GZIPPED ${RM_GENERATED}/${target})
endforeach()
add_custom_target(rm_package_files_written ALL DEPENDS ${RM_PACKAGE_FILES} ${RM_GZIPPED})

foreach(script preinst postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${RM_GENERATED}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/conffiles.in ${RM_GENERATED}/conffiles @ONLY)

# The package's tree: component "deb", which a plain "cmake --install" leaves out, in paths
# relative to the root that cpack packs (CPACK_PACKAGING_INSTALL_PREFIX).
set(RM_DEB_ONLY COMPONENT deb EXCLUDE_FROM_ALL)
foreach(folder Program Site Config State)
  string(REGEX REPLACE "^/" "" RM_DEB_${folder}_DIR ${RM_PACKAGE_${folder}_DIR})
endforeach()
install(TARGETS RostermarkMonitorService RUNTIME DESTINATION ${RM_DEB_Program_DIR} ${RM_DEB_ONLY})
# Stripped as Debian strips programs: no debugging data, no compiler notes.
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${RM_DEB_Program_DIR}/${RM_PROGRAM_NAME}\"
                  RESULT_VARIABLE failed)
              if(failed)
                message(FATAL_ERROR \"strip failed on ${RM_PROGRAM_NAME}\")
              endif()" ${RM_DEB_ONLY})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/site/ DESTINATION ${RM_DEB_Site_DIR} ${RM_DEB_ONLY})
install(FILES ${RM_GENERATED}/${RM_PROGRAM_NAME}.secrets.example
        DESTINATION ${RM_DEB_Site_DIR} ${RM_DEB_ONLY})
# The settings may hold a CustomPassword: the postinst keeps it readable by root only (a dpkg
# stat override, which every later unpack honours).
install(FILES ${RM_GENERATED}/${RM_PROGRAM_NAME}.ini DESTINATION ${RM_DEB_Config_DIR} ${RM_DEB_ONLY})
# The state folder, 0700 once installed (the postinst, and the unit's StateDirectoryMode= at each
# start).
install(DIRECTORY DESTINATION ${RM_DEB_State_DIR} ${RM_DEB_ONLY})
install(FILES ${RM_GENERATED}/${RM_SERVICE_UNIT} DESTINATION lib/systemd/system ${RM_DEB_ONLY})
install(FILES ${RM_GENERATED}/${RM_PROGRAM_NAME}.8.gz DESTINATION usr/share/man/man8 ${RM_DEB_ONLY})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${RM_GENERATED}/changelog.gz
              ${RM_GENERATED}/README.md.gz ${CMAKE_SOURCE_DIR}/config/RostermarkMonitorService.rules.yml
        DESTINATION usr/share/doc/rostermark-monitor ${RM_DEB_ONLY})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION usr/share/lintian/overrides RENAME rostermark-monitor ${RM_DEB_ONLY})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rostermark-monitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "REST service for the maintenance of a Firebird database server")
set(CPACK_PACKAGE_DESCRIPTION
    "Rostermark Monitor runs on the machine of a Firebird database server and\n\
offers a REST interface on HTTP port 8080 through which support tools back up,\n\
validate and sweep its databases and start and stop the server.")
set(CPACK_PACKAGE_CONTACT "${RM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kill for the unit's reload.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server, firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${RM_GENERATED}/preinst ${RM_GENERATED}/postinst ${RM_GENERATED}/prerm
    ${RM_GENERATED}/postrm ${RM_GENERATED}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
