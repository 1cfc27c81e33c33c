# cmake -DSERIES=<debian/patches/series> -DSOURCE_DIR=<tree> -P apply-patch-series.cmake
# Applies a Debian source package's quilt series in order, as unpacking the
# package with dpkg-source does.
get_filename_component(_dir "${SERIES}" DIRECTORY)
file(STRINGS "${SERIES}" _lines)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "#.*" "" _line "${_line}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  separate_arguments(_words UNIX_COMMAND "${_line}")
  list(POP_FRONT _words _patch)
  if(NOT _words)
    set(_words -p1)
  endif()
  message(STATUS "applying ${_patch}")
  execute_process(COMMAND patch ${_words} --forward --no-backup-if-mismatch -i "${_dir}/${_patch}"
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${_patch} does not apply")
  endif()
endforeach()
