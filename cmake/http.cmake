# The libcurl download client: a module of its own, loaded at the first icon download,
# so that runs which download nothing never load libcurl and the libraries it brings.
add_library(spindrel_http MODULE ${PROJECT_SOURCE_DIR}/platform/http_client_curl.cc)
target_include_directories(spindrel_http PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(spindrel_http PRIVATE PkgConfig::CURL)
target_link_options(spindrel_http PRIVATE -Wl,--no-undefined)
set_target_properties(spindrel_http PROPERTIES
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:spindrel>)

# Beside the executable in the build folder; in <prefix>/lib/spindrel when installed.
add_dependencies(spindrel spindrel_http)
install(TARGETS spindrel_http LIBRARY DESTINATION lib/spindrel)
