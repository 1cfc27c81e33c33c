# The layers, bottom up. A layer's code may include its own folder and the
# folders of the layers below it, nothing above; the table in README.md
# ("Layout") says the same, folder by folder, and tests/layers/check_includes.py
# holds the code to it.
#
# Each layer gets an include root of its own in the build tree that holds
# links to just the folders it may see, so an #include of a higher layer does
# not even compile.
set(RDC_LAYERS platform core ui tools)
set(RDC_LAYER_SEES_platform platform)
set(RDC_LAYER_SEES_core platform core)
set(RDC_LAYER_SEES_ui platform core ui)
set(RDC_LAYER_SEES_tools platform core ui tools)

foreach(layer ${RDC_LAYERS})
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${RDC_LAYER_SEES_${layer}})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
endforeach()

# rdc_layer(TARGET LAYER): TARGET's code and its users include from LAYER's root.
function(rdc_layer target layer)
  if(NOT layer IN_LIST RDC_LAYERS)
    message(FATAL_ERROR "rdc_layer: no layer ${layer}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_BINARY_DIR}/layers/${layer})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/layers/${layer})
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/layers/${layer})
  endif()
endfunction()
