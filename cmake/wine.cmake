# Built for Windows here, the tests run under Wine, in a prefix of the build
# folder's own, always through the script wine-session written there, the one
# place that knows the prefix and Wine's environment: as the emulator of the
# test programs, to start and stop the server around the tests, and for
# whatever else wants to run zolk.exe (.ci/run).
set(zolk_wineprefix ${CMAKE_BINARY_DIR}/wineprefix)
set(ZOLK_WINE_SESSION ${CMAKE_BINARY_DIR}/wine-session)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-session.in ${ZOLK_WINE_SESSION} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOLK_WINE_SESSION} wine)

# Listing a test program's tests runs it, at build time: the server is
# started now, so that no build step is the one that starts it and is kept
# waiting by the processes it leaves.
execute_process(COMMAND ${ZOLK_WINE_SESSION} start)

# Every test runs with one server, started again before the first test (an
# earlier run of the tests stopped the one above) and stopped after the last.
# The tests require the fixture on every host; elsewhere it does nothing.
add_test(NAME host_session_start COMMAND ${ZOLK_WINE_SESSION} start)
set_tests_properties(host_session_start PROPERTIES FIXTURES_SETUP host_session)
add_test(NAME host_session_stop COMMAND ${ZOLK_WINE_SESSION} stop)
set_tests_properties(host_session_stop PROPERTIES FIXTURES_CLEANUP host_session)
