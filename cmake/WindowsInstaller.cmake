# The Windows packages, both of the same stripped programs and README.txt
# (the install component win64, at the top of the package):
# - the zip, from CPack (ZIP generator), which fails when a program needs a
#   DLL that Windows does not bring:
#     cpack --config build/win/tree/CPackConfig.cmake -G ZIP
#   -> RadiometerDataClient-VERSION-win64.zip, its one folder of that name;
# - the installer, target msi: wixl (msitools) over the WiX source below ->
#   packaging/msi/RadiometerDataClient-VERSION-win64.msi, and the same marked
#   with the next patch version, which the installer's checks
#   (tests/windows/check_msi.sh) upgrade to.
set(RDC_WIN_PROGRAMS radiometer-client radiometer-cli radiometer-decode radiometer-record
                     radiometer-quicklook radiometer-sim)
set(_rdc_win_src ${PROJECT_SOURCE_DIR}/packaging/windows)
set(_rdc_win_out ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS ${RDC_WIN_PROGRAMS} RUNTIME DESTINATION . COMPONENT win64)

# README.txt, with Windows' line ends: Notepad of older Windows shows one
# long line otherwise.
set(RDC_README_TITLE "Radiometer Data Client ${PROJECT_VERSION} for Windows (64-bit)")
string(LENGTH "${RDC_README_TITLE}" _rdc_title_length)
string(REPEAT "=" ${_rdc_title_length} RDC_README_UNDERLINE)
configure_file(${_rdc_win_src}/README.txt.in ${_rdc_win_out}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${_rdc_win_out}/README.txt DESTINATION . COMPONENT win64)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME RadiometerDataClient)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME RadiometerDataClient-${PROJECT_VERSION}-win64)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};win64;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_RDC_OBJDUMP ${CMAKE_OBJDUMP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/WindowsSystemDlls.cmake)
include(CPack)

# The installer. wixl takes the WiX source with the version written in, so
# it is configured once per version: this one and the next, for the upgrade.
find_program(RDC_WIXL wixl)
find_program(RDC_MSIBUILD msibuild)
if(NOT RDC_WIXL OR NOT RDC_MSIBUILD)
  message(STATUS "wixl or msibuild (msitools) not found: no target msi")
  return()
endif()
string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)\\.([0-9]+).*" "\\1;\\2;\\3" _rdc_version_parts "${PROJECT_VERSION}")
list(GET _rdc_version_parts 2 _rdc_patch)
math(EXPR _rdc_patch "${_rdc_patch} + 1")
list(GET _rdc_version_parts 0 _rdc_major)
list(GET _rdc_version_parts 1 _rdc_minor)
set(RDC_MSI_NEXT_VERSION ${_rdc_major}.${_rdc_minor}.${_rdc_patch})

function(rdc_configure_wxs version)
  set(PROJECT_VERSION ${version})
  configure_file(${_rdc_win_src}/radiometer-data-client.wxs.in
                 ${_rdc_win_out}/msi/radiometer-data-client-${version}.wxs @ONLY)
endfunction()
rdc_configure_wxs(${PROJECT_VERSION})
rdc_configure_wxs(${RDC_MSI_NEXT_VERSION})

set(_rdc_msis ${_rdc_win_out}/msi/RadiometerDataClient-${PROJECT_VERSION}-win64.msi
              ${_rdc_win_out}/msi/RadiometerDataClient-${RDC_MSI_NEXT_VERSION}-win64.msi)
add_custom_command(OUTPUT ${_rdc_msis}
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DMSI_DIR=${_rdc_win_out}/msi
          -DVERSION=${PROJECT_VERSION} -DNEXT_VERSION=${RDC_MSI_NEXT_VERSION}
          -DRECORD_CONF=${_rdc_win_src}/record.conf -DOBJDUMP=${CMAKE_OBJDUMP}
          -DWIXL=${RDC_WIXL} -DMSIBUILD=${RDC_MSIBUILD}
          -P ${CMAKE_CURRENT_LIST_DIR}/BuildWindowsMsi.cmake
  DEPENDS ${RDC_WIN_PROGRAMS} ${_rdc_win_out}/README.txt ${_rdc_win_src}/record.conf
          ${_rdc_win_out}/msi/radiometer-data-client-${PROJECT_VERSION}.wxs
          ${_rdc_win_out}/msi/radiometer-data-client-${RDC_MSI_NEXT_VERSION}.wxs
          ${CMAKE_CURRENT_LIST_DIR}/BuildWindowsMsi.cmake ${CMAKE_CURRENT_LIST_DIR}/WindowsSystemDlls.cmake
  COMMENT "Windows installer: RadiometerDataClient-${PROJECT_VERSION}-win64.msi"
  VERBATIM)
add_custom_target(msi DEPENDS ${_rdc_msis})
