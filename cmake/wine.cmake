# Tests of a Windows build run under Wine, in a Wine prefix of the build's own (made once,
# by the first build; about 10 s).
#
#   build-win/wine PROGRAM.exe ARGS...   runs a program in that prefix
#   build-win/wineserver -k              stops its Wine server
#
# ctest starts a persistent Wine server and Wine's background services before the first
# test (fixture "wine") and stops them after the last one. Started inside a test instead,
# the services would inherit ctest's output pipe and that test would never end; started
# once, every further program starts in 0.03-0.3 s instead of 1-4 s.
find_program(SPINDREL_WINE_PROGRAM wine REQUIRED)
find_program(SPINDREL_WINESERVER_PROGRAM wineserver REQUIRED
             HINTS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine)
set(SPINDREL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)

foreach(tool wine wineserver)
  string(TOUPPER ${tool} upper)
  set(SPINDREL_WINE_TOOL ${SPINDREL_${upper}_PROGRAM})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/${tool}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
endforeach()
set(SPINDREL_WINE ${PROJECT_BINARY_DIR}/wine)
set(SPINDREL_WINESERVER ${PROJECT_BINARY_DIR}/wineserver)

# Every program the build runs (test discovery) and every test goes through the wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SPINDREL_WINE})

# Wine's services keep no pipe of the build's open; the server ends a few seconds after
# them, and the prefix is whole once it has.
add_custom_command(
  OUTPUT ${SPINDREL_WINE_PREFIX}/system.reg
  COMMAND sh -c "'${SPINDREL_WINE}' wineboot --init </dev/null >/dev/null 2>&1"
  COMMAND ${SPINDREL_WINESERVER} --wait
  COMMENT "Making the Wine prefix ${SPINDREL_WINE_PREFIX}"
  VERBATIM)
add_custom_target(spindrel_wine_prefix DEPENDS ${SPINDREL_WINE_PREFIX}/system.reg)

# Call for each Windows program before gtest_discover_tests: discovery runs it under Wine.
function(spindrel_needs_wine target)
  add_dependencies(${target} spindrel_wine_prefix)
endfunction()

if(SPINDREL_TESTS)
  # Both stay running: neither may keep ctest's output pipe.
  add_test(NAME wine_start COMMAND sh -c
    "{ '${SPINDREL_WINESERVER}' -p && '${SPINDREL_WINE}' wineboot; } </dev/null >/dev/null 2>&1")
  add_test(NAME wine_stop COMMAND ${SPINDREL_WINESERVER} -k)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
endif()
