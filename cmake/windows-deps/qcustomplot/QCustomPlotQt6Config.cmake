# QCustomPlot, static, for Windows (cmake/windows-deps): the same target
# name as Debian's package for Linux.
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Widgets PrintSupport)
if(NOT TARGET QCustomPlotQt6::QCustomPlotQt6)
  get_filename_component(_qcp_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(QCustomPlotQt6::QCustomPlotQt6 STATIC IMPORTED)
  set_target_properties(QCustomPlotQt6::QCustomPlotQt6 PROPERTIES
    IMPORTED_LOCATION "${_qcp_prefix}/lib/libqcustomplot.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_qcp_prefix}/include"
    INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")
  unset(_qcp_prefix)
endif()
