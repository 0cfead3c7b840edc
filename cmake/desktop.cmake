# The launcher in the desktop's application menu: a desktop entry and the launcher's icon
# in the icon theme every desktop reads (hicolor), installed on Linux only. The window
# shows the same icon from the resource folder (resources/spindrel.png).
if(WIN32)
  return()
endif()

install(FILES resources/spindrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/spindrel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES resources/spindrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
