# The browser window's loopback server: a module of its own, loaded by `spindrel` only
# for --browser-window, so that no other run loads the HTTP library and the libraries it
# brings (Debian builds it with OpenSSL, zlib and Brotli).
if(WIN32)
  # Debian's libcpp-httplib-dev is the split build (declarations only in httplib.h, the
  # implementation in a Linux library), so the Windows server needs the single-header
  # httplib.h; until it is part of the tree, the Windows build has no server module.
  return()
endif()

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
spindrel_add_module(spindrel_page_server ${PROJECT_SOURCE_DIR}/launcher/page_server_httplib.cc)
target_link_libraries(spindrel_page_server PRIVATE PkgConfig::HTTPLIB Threads::Threads)
