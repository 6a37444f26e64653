# The Debian packages, one per install component: `cpack -G DEB` in the build tree (see the
# README's "Installation"). The packages install under the build's CMAKE_INSTALL_PREFIX, so the
# paths written into the units and .pc files are the ones the files land at; packages for a Debian
# system are built with -DCMAKE_INSTALL_PREFIX=/usr.

set(SENTRIM_PACKAGE_MAINTAINER "Sentrim for Linux maintainers <maintainers@sentrim.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sentrim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Every file goes where its install rule puts it (the configuration into the system's
# configuration folder, outside the prefix), under the prefix the build was configured with.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${SENTRIM_LIBRARY_COMPONENTS} development tools)
if(TARGET sentrimview)
    list(APPEND CPACK_COMPONENTS_ALL monitor)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SENTRIM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The system libraries each program package needs, from dpkg-shlibdeps; the project's own
# libraries, which no installed package provides yet, are found in the libraries' staging folders
# next to the package's own, and come in through the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(component IN LISTS SENTRIM_LIBRARY_COMPONENTS)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
         "../${component}${CMAKE_INSTALL_FULL_LIBDIR}")
endforeach()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# One package per library, named after its soname as Debian's library packages are (libkbio.so.1
# in libkbio1). CPack would add ldconfig calls to the maintainer scripts of a package it scans for
# libraries; Debian runs ldconfig through a trigger instead. So the library packages are not
# scanned: each carries its own shlibs file (packages built against it depend on it) and the
# ldconfig trigger, and depends on the system libraries the libraries link, from the versions this
# machine builds against.
function(sentrim_upstream_version variable package)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET)
    string(REGEX REPLACE "^([0-9]+:)?([^-]+).*$" "\\2" version "${version}")
    if(failed OR version STREQUAL "")
        set(${variable} "${package}" PARENT_SCOPE)
    else()
        set(${variable} "${package} (>= ${version})" PARENT_SCOPE)
    endif()
endfunction()
sentrim_upstream_version(libc_depends libc6)
sentrim_upstream_version(libstdcxx_depends libstdc++6)
sentrim_upstream_version(libgcc_depends libgcc-s1)
set(library_depends "${libc_depends}, ${libgcc_depends}, ${libstdcxx_depends}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/library-control/triggers "activate-noawait ldconfig\n")
set(descriptions_kbio "the hardware access library
The board's sensors, thresholds' parameter store, firmware, error events and
error log, disks' SMART data, ports, CMOS, PCI, clock, watchdog and power.")
set(descriptions_snt "the monitoring API
Readings, thresholds, settings and error events of the local board or of a
remote one through a session, and the monitoring server.")
set(descriptions_dogkit "the watchdog device library
The board's two-stage watchdog: preloads, prescaler, mode, output, pings and
stage-one notifications.")
set(descriptions_devfit "the driver installation helper
Binds a driver from an INF file to the board's plug-and-play devices.")
foreach(component IN LISTS SENTRIM_LIBRARY_COMPONENTS)
    string(TOUPPER ${component} upper)
    set(package lib${component}1)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${library_depends}")
    set(CPACK_COMPONENT_${upper}_DESCRIPTION "Sentrim board-health libraries: ${descriptions_${component}}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/library-control/${component}/shlibs
         "lib${component} 1 ${package} (>= ${PROJECT_VERSION})\n")
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
        "${CMAKE_CURRENT_BINARY_DIR}/library-control/${component}/shlibs;${CMAKE_CURRENT_BINARY_DIR}/library-control/triggers")
endforeach()
# libsnt calls libkbio.
set(CPACK_COMPONENT_SNT_DEPENDS kbio)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsentrim-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS ${SENTRIM_LIBRARY_COMPONENTS})
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [[Sentrim board-health libraries: development files
The public C headers, the libraries' link names and the pkg-config files
sentrim-kbio, sentrim-snt, sentrim-dogkit and sentrim-devfit.]])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sentrim-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_TOOLS_DEPENDS kbio snt dogkit)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION [[Sentrim board-health tools, monitoring server and board simulator
sentrimctl (readings, thresholds, settings, error log and events, clock and
power), dogkitctl (the watchdog), sentrimd (the monitoring server, with its
systemd unit and configuration) and boardsim with boardsimctl (a simulated
board for demo machines, with its systemd unit).]])
# sentrimd's configuration is the administrator's: an upgrade keeps their changes.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/tools-control/conffiles
     "${SENTRIM_FULL_CONFIG_DIR}/sentrimd.conf\n${SENTRIM_FULL_CONFIG_DIR}/sentrim-hwd.json\n")
configure_file(debian/tools-postinst.in ${CMAKE_CURRENT_BINARY_DIR}/tools-control/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/tools-control/conffiles
                                             ${CMAKE_CURRENT_BINARY_DIR}/tools-control/postinst)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_MONITOR_PACKAGE_NAME sentrimview)
set(CPACK_DEBIAN_MONITOR_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_MONITOR_DEPENDS kbio snt)
set(CPACK_COMPONENT_MONITOR_DESCRIPTION [[Sentrim board-health monitor
The Qt monitor program: every reading of the local board, their maxima, the
temperature history graph, the processor-hot lamp, the disks and a tray
icon.]])

# Every package's /usr/share/doc/PACKAGE holds the copyright and the Debian changelog, compressed
# as Debian does.
set(SENTRIM_DEBIAN_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${SENTRIM_DEBIAN_CHANGELOG}
                   COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
                           ${SENTRIM_DEBIAN_CHANGELOG}
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(sentrim_debian_changelog ALL DEPENDS ${SENTRIM_DEBIAN_CHANGELOG})
# Its lintian overrides say why a tag does not apply.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(SENTRIM_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${SENTRIM_DEBIAN_CHANGELOG}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SENTRIM_PACKAGE} COMPONENT ${component})
    configure_file(debian/lintian-overrides.in lintian-overrides/${SENTRIM_PACKAGE} @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides/${SENTRIM_PACKAGE}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()

# The package names, for the packages' test.
set(SENTRIM_DEBIAN_PACKAGES "")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    string(APPEND SENTRIM_DEBIAN_PACKAGES " ${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
endforeach()
string(STRIP "${SENTRIM_DEBIAN_PACKAGES}" SENTRIM_DEBIAN_PACKAGES)

include(CPack)
