# The Debian package (`make package`, or `cpack -G DEB` in the build folder): the same programs
# in the places Debian gives them, as install rules of the component "deb" that a plain
# `cmake --install` leaves out.
#
#   /usr/lib/vor/               programs (vorstore also linked from /usr/bin), shared libraries,
#                               function list, ecodes.txt; links: wrnsr -> wrnkolrun,
#                               kavol -> /usr/share/vor/kavol, and
#                               wrnkolsvc.inf -> the setup file, so that a runner started by
#                               hand reads it too
#   /usr/share/vor/kavol/       the claims client's jars
#   /etc/vor/wrnkolsvc.inf      the setup file (a conffile: an upgrade keeps the site's own)
#   /var/lib/vor/service/       the service's program folder (VOR_PROGRAM_DIR in the unit): links
#                               to the files above, and the service's own cc.dat, drop record
#                               and log; root:vor 1770 (set by postinst)
#   /var/lib/vor/{registry,link,response}   made by postinst for the user vor
#   /lib/systemd/system/wrnkolsvc.service, /usr/lib/sysusers.d/vor.conf, /usr/share/doc/vor/
#
# Links within one top-level folder are relative, links from one to another absolute (Debian
# policy 10.5).
set(deb_programs usr/lib/vor)
set(deb_state var/lib/vor/service)
set(deb_args COMPONENT deb EXCLUDE_FROM_ALL)

foreach(program wrnkolrun wrnkolsvc scriptbench adaptcheck vorstore)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${deb_programs} ${deb_args})
  endif()
endforeach()
# The store tool is a command for users: on the path, with its manual page.
if(TARGET vorstore)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin\")
    file(CREATE_LINK ../lib/vor/vorstore \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/vorstore\" SYMBOLIC)"
    ${deb_args})
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb/vorstore.1.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/vorstore/vorstore.1 > ${CMAKE_CURRENT_BINARY_DIR}/deb/vorstore.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/vorstore/vorstore.1
    VERBATIM)
  add_custom_target(vor_deb_manpages ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/deb/vorstore.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/vorstore.1.gz DESTINATION usr/share/man/man1
          ${deb_args})
endif()
foreach(library LodgelineC VorCore VorJNI)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${deb_programs} ${deb_args})
  endif()
endforeach()
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/kavol/ DESTINATION usr/share/vor/kavol ${deb_args}
        FILES_MATCHING PATTERN "*.jar")
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/kavonline_function_calls.txt
  ${PROJECT_SOURCE_DIR}/examples/ecodes.txt
  DESTINATION ${deb_programs} ${deb_args})
install(FILES ${PROJECT_SOURCE_DIR}/examples/wrnkolsvc.inf DESTINATION etc/vor ${deb_args})
install(FILES debian/vor.sysusers DESTINATION usr/lib/sysusers.d RENAME vor.conf ${deb_args})

set(VOR_INSTALL_DIR /usr/lib/vor)
set(VOR_STATE_DIR /var/lib/vor/service)
set(VOR_DATA_DIR /var/lib/vor)
configure_file(wrnkolsvc.service.in ${CMAKE_CURRENT_BINARY_DIR}/deb/wrnkolsvc.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/wrnkolsvc.service DESTINATION lib/systemd/system
        ${deb_args})

# Documentation: copyright, the changelog compressed as Debian wants it, sample scripts.
set(VOR_DEB_MAINTAINER "Vor maintainers <maintainers@users.noreply.c-seed-a8501e9a.example>")
set(VOR_DEB_VERSION ${PROJECT_VERSION})
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog > ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog
  VERBATIM)
add_custom_target(vor_deb_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.gz)
install(FILES debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.gz
        DESTINATION usr/share/doc/vor ${deb_args})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/scripts/ DESTINATION usr/share/doc/vor/examples
        ${deb_args})

# The links. CMAKE_INSTALL_PREFIX is the package root while CPack stages it.
set(deb_links
  "${deb_programs}/wrnsr|wrnkolrun"
  "${deb_programs}/kavol|../../share/vor/kavol"
  "${deb_programs}/wrnkolsvc.inf|/etc/vor/wrnkolsvc.inf"
  "${deb_state}/wrnkolsvc.inf|/etc/vor/wrnkolsvc.inf"
  "${deb_state}/wrnsr|/usr/lib/vor/wrnkolrun"
  "${deb_state}/kavonline_function_calls.txt|/usr/lib/vor/kavonline_function_calls.txt"
  "${deb_state}/ecodes.txt|/usr/lib/vor/ecodes.txt"
  "${deb_state}/kavol|/usr/share/vor/kavol")
set(deb_link_code "")
foreach(link IN LISTS deb_links)
  string(REPLACE "|" ";" parts "${link}")
  list(GET parts 0 name)
  list(GET parts 1 target)
  string(APPEND deb_link_code "
    get_filename_component(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${folder}\")
    file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\" SYMBOLIC)")
endforeach()
install(CODE "${deb_link_code}" ${deb_args})

# CPack: one package "vor" from the component "deb".
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vor)
set(CPACK_PACKAGE_VERSION ${VOR_DEB_VERSION})
set(CPACK_PACKAGE_VENDOR "Vor maintainers")
set(CPACK_PACKAGE_CONTACT "${VOR_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOR_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "online claiming client for medical practices")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The client side of an online claiming channel between medical
 practices and a health-insurance agency: the claims C interface that hosts
 the agency's Java claims client, the PKI library, the claim script service
 wrnkolsvc (a systemd unit, enabled on installation), the console runner
 wrnkolrun and a simulated claims client.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries found by dpkg-shlibdeps; the Java runtime is loaded at run time, so it is named
# here, as is the tool that makes the service user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "default-jre-headless | java17-runtime-headless, systemd | systemd-standalone-sysusers | systemd-sysusers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_THREADS 2)
include(CPack)
