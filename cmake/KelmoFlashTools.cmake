# The firmware update starts its flashing programs from the folder "bin" beside the executable. The build puts
# an entry there for each program: a script that replaces itself with the installed program (exec) and passes
# on the argument list it was given, so every argument reaches the program unchanged.
#
# kelmo_deploy_flash_tools(<target> [SIMULATED] [DFU_UTIL <script>])
#   SIMULATED  the ESCs are simulated on pseudo-terminals, which cannot carry even parity: stm32flash is started
#              with "-m 8n1" in front of the arguments. The program's own folder never has this.
#   DFU_UTIL   a script that stands in for dfu-util (tests: there is no USB device to flash).
# Executables in one folder share its "bin": they must ask for the same entries.

find_program(KELMO_STM32FLASH_PROGRAM stm32flash)
find_program(KELMO_DFU_UTIL_PROGRAM dfu-util)
foreach(tool STM32FLASH DFU_UTIL)
  if(KELMO_${tool}_PROGRAM)
    set(kelmo_${tool}_path ${KELMO_${tool}_PROGRAM})
  else()
    string(TOLOWER ${tool} name)
    string(REPLACE "_" "-" name ${name})
    set(kelmo_${tool}_path /usr/bin/${name})
    message(WARNING "${name} is not installed (tools/install-deps.sh installs it); the firmware update needs it")
  endif()
endforeach()

set(KELMO_FLASH_TOOLS_STAGE ${CMAKE_BINARY_DIR}/flashtools)

function(kelmo_flash_tool_entry file comment command)
  file(CONFIGURE OUTPUT ${file} CONTENT "#!/bin/sh\n# ${comment}\nexec ${command} \"$@\"\n")
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
       WORLD_EXECUTE)
endfunction()

kelmo_flash_tool_entry(${KELMO_FLASH_TOOLS_STAGE}/installed/stm32flash
  "Starts the installed stm32flash with the arguments given." "${kelmo_STM32FLASH_path}")
kelmo_flash_tool_entry(${KELMO_FLASH_TOOLS_STAGE}/installed/dfu-util
  "Starts the installed dfu-util with the arguments given." "${kelmo_DFU_UTIL_path}")
kelmo_flash_tool_entry(${KELMO_FLASH_TOOLS_STAGE}/simulated/stm32flash
  "A pseudo-terminal cannot carry even parity: a simulated ESC is flashed without parity."
  "${kelmo_STM32FLASH_path} -m 8n1")

function(kelmo_deploy_flash_tools target)
  cmake_parse_arguments(F "SIMULATED" "DFU_UTIL" "" ${ARGN})
  set(KELMO_FLASH_TOOLS_STAGE ${CMAKE_BINARY_DIR}/flashtools)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()

  set(stm32flash ${KELMO_FLASH_TOOLS_STAGE}/installed/stm32flash)
  if(F_SIMULATED)
    set(stm32flash ${KELMO_FLASH_TOOLS_STAGE}/simulated/stm32flash)
  endif()
  set(dfuutil ${KELMO_FLASH_TOOLS_STAGE}/installed/dfu-util)
  if(F_DFU_UTIL)
    get_filename_component(script ${F_DFU_UTIL} ABSOLUTE)
    string(MD5 scriptKey ${script})
    set(dfuutil ${KELMO_FLASH_TOOLS_STAGE}/${scriptKey}/dfu-util)
    configure_file(${script} ${dfuutil} COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()

  string(MD5 dirKey ${dir})
  set(deploy kelmo_flash_tools_${dirKey})
  set(kind "${stm32flash};${dfuutil}")
  if(TARGET ${deploy})
    get_target_property(existing ${deploy} KELMO_FLASH_TOOLS)
    if(NOT existing STREQUAL kind)
      message(FATAL_ERROR "${target}: ${dir}/bin already holds other flashing programs")
    endif()
  else()
    add_custom_command(OUTPUT ${dir}/bin/stm32flash ${dir}/bin/dfu-util
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/bin
      COMMAND ${CMAKE_COMMAND} -E copy ${stm32flash} ${dir}/bin/stm32flash
      COMMAND ${CMAKE_COMMAND} -E copy ${dfuutil} ${dir}/bin/dfu-util
      DEPENDS ${stm32flash} ${dfuutil} VERBATIM)
    add_custom_target(${deploy} DEPENDS ${dir}/bin/stm32flash ${dir}/bin/dfu-util)
    set_target_properties(${deploy} PROPERTIES KELMO_FLASH_TOOLS "${kind}")
  endif()
  add_dependencies(${target} ${deploy})
endfunction()
