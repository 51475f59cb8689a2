# The libraries form a strict stack; each one says which floor it stands on and links only what stands below:
#   1 link      kelmo_link: serial links and the ESC protocol (QtCore, QtSerialPort)
#   2 core      kelmo_<page>_core: a page's logic that needs no window (QtCore and the link only)
#   3 ui        kelmo_ui: the widgets every page uses
#   4 page      kelmo_params, kelmo_telemetry, kelmo_calibration, kelmo_firmware: never each other
#   5 shell     kelmo_shell: main window, connection panel, start-up
# kelmo_check_layers() refuses a configuration in which a library links one on its own floor or above.

set(KELMO_LAYER_link 1)
set(KELMO_LAYER_core 2)
set(KELMO_LAYER_ui 3)
set(KELMO_LAYER_page 4)
set(KELMO_LAYER_shell 5)

# kelmo_add_library(<name> <layer> SOURCES <files...> LIBS <libraries...>)
function(kelmo_add_library name layer)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DEFINED KELMO_LAYER_${layer})
    message(FATAL_ERROR "${name}: unknown layer '${layer}'")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  set_target_properties(${name} PROPERTIES KELMO_LAYER ${KELMO_LAYER_${layer}} KELMO_LAYER_NAME ${layer})
  set_property(GLOBAL APPEND PROPERTY KELMO_LIBRARIES ${name})
endfunction()

function(kelmo_check_layers)
  get_property(libs GLOBAL PROPERTY KELMO_LIBRARIES)
  foreach(lib ${libs})
    get_target_property(layer ${lib} KELMO_LAYER)
    get_target_property(layerName ${lib} KELMO_LAYER_NAME)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    foreach(dep ${deps})
      if(TARGET ${dep})
        get_target_property(depLayer ${dep} KELMO_LAYER)
        if(depLayer AND NOT depLayer LESS layer)
          message(FATAL_ERROR "${lib} (${layerName}) links ${dep}, which does not stand below it")
        endif()
      endif()
      # A core is tested without a window: a widget or chart library in it breaks that.
      if(layerName STREQUAL "link" OR layerName STREQUAL "core")
        if(dep MATCHES "Qt5::(Gui|Widgets|Svg|PrintSupport)|kelmo_qwt")
          message(FATAL_ERROR "${lib} (${layerName}) must not link ${dep}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
