# SpindrelSetup.exe, the Windows installer (installer/spindrel.nsi), made with NSIS's
# makensis: the program, the modules it loads and its three resource files.
find_program(SPINDREL_MAKENSIS makensis REQUIRED)
set(SPINDREL_INSTALLER ${PROJECT_BINARY_DIR}/SpindrelSetup.exe)

get_property(modules GLOBAL PROPERTY SPINDREL_MODULES)
set(installed)
foreach(target spindrel ${modules})
  list(APPEND installed "$<TARGET_FILE:${target}>")
endforeach()
foreach(resource ${SPINDREL_RESOURCES})
  list(APPEND installed ${PROJECT_SOURCE_DIR}/resources/${resource})
endforeach()

# The installer adds exactly these files and the uninstaller deletes exactly these.
set(install_lines)
set(delete_lines)
foreach(file ${installed})
  string(APPEND install_lines "  File \"${file}\"\n")
  string(APPEND delete_lines "  Delete \"$INSTDIR\\$<PATH:GET_FILENAME,${file}>\"\n")
endforeach()
set(files_nsh ${PROJECT_BINARY_DIR}/installer_files.nsh)
file(GENERATE OUTPUT ${files_nsh} CONTENT
  "!macro InstallFiles\n${install_lines}!macroend\n!macro DeleteFiles\n${delete_lines}!macroend\n")

add_custom_command(
  OUTPUT ${SPINDREL_INSTALLER}
  COMMAND ${SPINDREL_MAKENSIS} -V2 -WX -DOUT_FILE=${SPINDREL_INSTALLER} -DFILES_NSH=${files_nsh}
          -DVERSION=${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/installer/spindrel.nsi
  DEPENDS ${PROJECT_SOURCE_DIR}/installer/spindrel.nsi ${files_nsh} ${installed}
  COMMENT "Making the installer ${SPINDREL_INSTALLER}"
  VERBATIM)
add_custom_target(spindrel_installer ALL DEPENDS ${SPINDREL_INSTALLER})
