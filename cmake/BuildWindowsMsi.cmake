# The Windows installers of target msi (cmake/WindowsInstaller.cmake):
#   cmake -DBUILD_DIR=TREE -DMSI_DIR=DIR -DVERSION=V -DNEXT_VERSION=W -DRECORD_CONF=FILE
#         -DOBJDUMP=... -DWIXL=wixl -DMSIBUILD=msibuild -P BuildWindowsMsi.cmake
# stages the component win64 (the zip's stripped programs and README.txt)
# with the service's example record.conf in DIR/stage, then builds
# DIR/RadiometerDataClient-V-win64.msi and ...-W-win64.msi from
# DIR/radiometer-data-client-V.wxs and -W.wxs.
foreach(_var BUILD_DIR MSI_DIR VERSION NEXT_VERSION RECORD_CONF OBJDUMP WIXL MSIBUILD)
  if(NOT ${_var})
    message(FATAL_ERROR "BuildWindowsMsi.cmake: needs ${_var}")
  endif()
endforeach()

# No installer of an earlier run is left should this one fail.
file(REMOVE ${MSI_DIR}/RadiometerDataClient-${VERSION}-win64.msi ${MSI_DIR}/RadiometerDataClient-${NEXT_VERSION}-win64.msi)
set(_stage ${MSI_DIR}/stage)
file(REMOVE_RECURSE ${_stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component win64 --prefix ${_stage} --strip
                OUTPUT_QUIET RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "installing the component win64 into ${_stage}: ${_rc}")
endif()
# The same check as the zip's.
set(DIR ${_stage})
include(${CMAKE_CURRENT_LIST_DIR}/WindowsSystemDlls.cmake)

file(READ ${RECORD_CONF} _conf)
string(REPLACE "\n" "\r\n" _conf "${_conf}")
file(WRITE ${_stage}/record.conf "${_conf}")

foreach(_version ${VERSION} ${NEXT_VERSION})
  set(_msi ${MSI_DIR}/RadiometerDataClient-${_version}-win64.msi)
  # wixl takes the sources relative to its working directory only.
  execute_process(COMMAND ${WIXL} -a x64 -D StageDir=stage -o ${_msi} radiometer-data-client-${_version}.wxs
                  WORKING_DIRECTORY ${MSI_DIR} OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "wixl ${_version}: ${_rc}\n${_out}")
  endif()
  # The configuration is the user's once edited: kept by upgrades and
  # uninstalls. wixl knows neither attribute, so they are set here: 64-bit
  # (256) + Permanent (16) + NeverOverwrite (128).
  execute_process(COMMAND ${MSIBUILD} ${_msi} -q
                          "UPDATE `Component` SET `Attributes` = 400 WHERE `Component` = 'ServiceConfig'"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    file(REMOVE ${_msi})
    message(FATAL_ERROR "msibuild ${_version}: ${_rc}")
  endif()
endforeach()
