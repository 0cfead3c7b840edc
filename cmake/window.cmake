# The launcher window: a module of its own, loaded by `spindrel` only when it opens the
# window, so that the command line never loads GTK or WebKit. This is the GTK/WebKitGTK
# window; a Windows build brings a window of its own.
if(WIN32)
  return()
endif()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
spindrel_add_module(spindrel_window ${PROJECT_SOURCE_DIR}/launcher/window_gtk.cc
                    ${PROJECT_SOURCE_DIR}/launcher/bridge_script.cc)
target_link_libraries(spindrel_window PRIVATE PkgConfig::WEBKIT)
