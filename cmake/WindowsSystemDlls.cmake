# Fails unless every .exe under a folder needs only DLLs that Windows itself
# brings: the programs are shipped as single files, and one that needs
# another DLL would not start on a user's machine.
#
# Run as a CPack pre-build script (on the staged, stripped programs of the
# zip: CPACK_TEMPORARY_DIRECTORY, with CPACK_RDC_OBJDUMP) or as
#   cmake -DDIR=FOLDER -DOBJDUMP=x86_64-w64-mingw32-objdump -P WindowsSystemDlls.cmake
if(DEFINED CPACK_TEMPORARY_DIRECTORY)
  set(DIR ${CPACK_TEMPORARY_DIRECTORY})
  set(OBJDUMP ${CPACK_RDC_OBJDUMP})
endif()
if(NOT DIR OR NOT OBJDUMP)
  message(FATAL_ERROR "WindowsSystemDlls.cmake: needs DIR and OBJDUMP")
endif()

# Windows' own DLLs; the print support (the plot's PDF) brings WINSPOOL.DRV,
# a driver-named one.
set(_system_dll "^((kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|ws2_32|iphlpapi|comdlg32|imm32|winmm|uxtheme|dwmapi|version|netapi32|userenv|mpr|setupapi|shlwapi|shcore|d3d11|dxgi|d3d9|authz|wtsapi32|crypt32|secur32|bcrypt|ntdll|msvcrt|api-ms-win-.*|opengl32|dwrite|d2d1|rpcrt4|comctl32)\\.dll|winspool\\.drv)$")

file(GLOB_RECURSE _programs ${DIR}/*.exe)
if(NOT _programs)
  message(FATAL_ERROR "no programs in ${DIR}")
endif()
set(_foreign "")
foreach(_exe IN LISTS _programs)
  execute_process(COMMAND ${OBJDUMP} -p ${_exe} OUTPUT_VARIABLE _headers RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${_exe}: ${_rc}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" _imports "${_headers}")
  foreach(_import IN LISTS _imports)
    string(REGEX REPLACE "^DLL Name: " "" _dll "${_import}")
    string(STRIP "${_dll}" _dll)
    string(TOLOWER "${_dll}" _lower)
    if(NOT _lower MATCHES "${_system_dll}")
      get_filename_component(_name ${_exe} NAME)
      list(APPEND _foreign "${_name}: ${_dll}")
    endif()
  endforeach()
endforeach()
if(_foreign)
  list(JOIN _foreign "\n  " _text)
  message(FATAL_ERROR "a program needs a DLL that Windows does not bring:\n  ${_text}")
endif()
list(LENGTH _programs _count)
message(STATUS "${_count} programs need only Windows' own DLLs")
