# The Debian package radiometer-data-client: `cpack -G DEB` in a configured
# and built tree. The programs' install() rules sit beside their targets; this
# file adds what only the package needs (launcher, desktop entry, icon, the
# documents Debian asks for) and describes the package. Included last from the
# root CMakeLists.txt, so every program's target exists by now. The Windows
# packages are cmake/WindowsInstaller.cmake's.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

set(RDC_PACKAGE radiometer-data-client)
set(RDC_PACKAGE_MAINTAINER "Radiometer Data Client maintainers <maintainers@radiometer-data-client.invalid>")
set(_rdc_pkg_src ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# The menu starts the launcher, which gives the window a working directory
# under the XDG state directory for its LOG/.
install(PROGRAMS ${_rdc_pkg_src}/radiometer-data-client DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_rdc_pkg_src}/radiometer-data-client.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_rdc_pkg_src}/radiometer-data-client.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Debian wants the changelog compressed with gzip -9 and without a time stamp,
# so that the package builds byte for byte the same. Its top entry has to be
# this version: a version change without a changelog entry is a mistake.
file(STRINGS ${_rdc_pkg_src}/changelog _rdc_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." _rdc_version_re "${PROJECT_VERSION}")
if(NOT _rdc_changelog_top MATCHES "^${RDC_PACKAGE} \\(${_rdc_version_re}\\) ")
  message(WARNING "packaging/changelog: the top entry is not version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_rdc_pkg_src}/changelog)
execute_process(COMMAND gzip -9nc ${_rdc_pkg_src}/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                RESULT_VARIABLE _rdc_gzip_status)
if(NOT _rdc_gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip packaging/changelog: ${_rdc_gzip_status}")
endif()
# The licence is the copyright file (Debian's machine-readable format); the
# GPL text itself is in /usr/share/common-licenses on every Debian system.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_rdc_pkg_src}/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${RDC_PACKAGE})

set(_rdc_more_programs "")
if(TARGET radiometer-record)
  install(TARGETS radiometer-record)
  set(_rdc_more_programs "\nradiometer-record asks a data server for chosen commands every few seconds\n\
and keeps the replies, as received and as CF NetCDF files.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RDC_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RDC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for a microwave radiometer's TCP data server")
# dpkg shows the description as it stands: lines under 80 columns, an empty
# line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION "\
A desktop client for the TCP data server of a ground-based microwave
radiometer: it sends the server's commands and shows the decoded replies
(brightness temperatures, retrieved profiles, housekeeping, status, surface
sensors). Started from the desktop menu, it keeps its logs under
~/.local/state/radiometer-data-client.

Also included: radiometer-cli sends one command without a window,
radiometer-decode turns a saved reply into text, CSV or JSON,
radiometer-quicklook draws the quicklooks of a recorded day as pictures, and
radiometer-sim is a simulated data server to try them against.${_rdc_more_programs}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RDC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev):
# libqcustomplot2.1-qt6 for the Plot tab among them. On
# Debian 12 the Qt plugins the window needs (xcb with its GL integrations, the
# SVG image format) come with libqt6gui6 and libqt6svg6, which those pull in;
# qt6-qpa-plugins holds only the VNC and TUIO plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
