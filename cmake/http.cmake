# The libcurl download client: a module of its own, loaded at the first icon download,
# so that runs which download nothing never load libcurl and the libraries it brings.
# On Linux the client is libcurl's, on Windows WinHTTP's.
if(WIN32)
  spindrel_add_module(spindrel_http ${PROJECT_SOURCE_DIR}/platform/http_client_win.cc)
  target_link_libraries(spindrel_http PRIVATE winhttp crypt32)
  return()
endif()

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
spindrel_add_module(spindrel_http ${PROJECT_SOURCE_DIR}/platform/http_client_curl.cc)
target_link_libraries(spindrel_http PRIVATE PkgConfig::CURL)
