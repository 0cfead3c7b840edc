# The launcher window: a module of its own, loaded by `spindrel` only when it opens the
# window, so that the command line never loads GTK or WebKit. This is the GTK/WebKitGTK
# window; a Windows build brings a window of its own.
if(WIN32)
  return()
endif()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

add_library(spindrel_window MODULE ${PROJECT_SOURCE_DIR}/launcher/window_gtk.cc)
target_include_directories(spindrel_window PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(spindrel_window PRIVATE PkgConfig::WEBKIT)
target_link_options(spindrel_window PRIVATE -Wl,--no-undefined)
set_target_properties(spindrel_window PROPERTIES
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:spindrel>)

# Beside the executable in the build folder; in <prefix>/lib/spindrel when installed.
add_dependencies(spindrel spindrel_window)
install(TARGETS spindrel_window LIBRARY DESTINATION lib/spindrel)
