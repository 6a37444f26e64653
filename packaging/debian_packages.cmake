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
set(CPACK_COMPONENTS_ALL libraries development tools)
if(TARGET sentrimview)
    list(APPEND CPACK_COMPONENTS_ALL monitor)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SENTRIM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The system libraries each package needs, from dpkg-shlibdeps; the project's own libraries, which
# no installed package provides yet, are found in the libraries' staging folder next to the
# package's own, and come in through the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../libraries${CMAKE_INSTALL_FULL_LIBDIR}")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file in the package with the libraries, so that packages built against them depend on
# it; CPack adds the ldconfig calls when the libraries go below /usr/lib or /lib.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libsentrim1)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION [[Sentrim board-health libraries
The hardware access library (libkbio), the monitoring API with its remote
sessions and server (libsnt), the watchdog device library (libdogkit) and
the driver installation helper (libdevfit).]])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsentrim-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [[Sentrim board-health libraries: development files
The public C headers, the libraries' link names and the pkg-config files
sentrim-kbio, sentrim-snt, sentrim-dogkit and sentrim-devfit.]])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sentrim-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_TOOLS_DEPENDS libraries)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION [[Sentrim board-health tools, monitoring server and board simulator
sentrimctl (readings, thresholds, settings, error log and events, clock and
power), dogkitctl (the watchdog), sentrimd (the monitoring server, with its
systemd unit and configuration) and boardsim with boardsimctl (a simulated
board for demo machines, with its systemd unit).]])
# sentrimd's configuration is the administrator's: an upgrade keeps their changes.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/tools-control/conffiles
     "${SENTRIM_FULL_CONFIG_DIR}/sentrimd.conf\n${SENTRIM_FULL_CONFIG_DIR}/sentrim-hwd.json\n")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/tools-control/conffiles)

set(CPACK_DEBIAN_MONITOR_PACKAGE_NAME sentrimview)
set(CPACK_DEBIAN_MONITOR_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_MONITOR_DEPENDS libraries)
set(CPACK_COMPONENT_MONITOR_DESCRIPTION [[Sentrim board-health monitor
The Qt monitor program: every reading of the local board, their maxima, the
temperature history graph, the processor-hot lamp, the disks and a tray
icon.]])

# The package names, for the packages' test.
set(SENTRIM_DEBIAN_PACKAGES "")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    string(APPEND SENTRIM_DEBIAN_PACKAGES " ${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
endforeach()
string(STRIP "${SENTRIM_DEBIAN_PACKAGES}" SENTRIM_DEBIAN_PACKAGES)

include(CPack)
