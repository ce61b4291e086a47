# Running the Windows programs of a cross-build under Wine.
#
# Every program CTest starts goes through CMAKE_CROSSCOMPILING_EMULATOR: Wine
# with a prefix inside the build folder (no home-directory state), no display
# and no Mono/Gecko installers. Wine's first start in a fresh prefix takes
# seconds, so a fixture prepares the prefix once and starts one wineserver
# for the whole run, and another waits for that server to end after the last
# program (cmake/WinePrefix.cmake). hacq_add_test makes its tests require the
# fixture; other tests that run a Windows program should call
# hacq_wine_test() (without it they still work, but may pay Wine's start-up).
# Debian keeps the 64-bit loader out of PATH; a Wine that has only one loader
# calls it plain "wine".
find_program(HACQ_WINE64 NAMES wine64 wine PATHS /usr/lib/wine DOC "Wine's 64-bit loader")
if(NOT HACQ_WINE64)
  message(FATAL_ERROR "wine64 not found; install Debian's wine64 package (scripts/setup.sh)")
endif()
get_filename_component(_hacq_wine_dir ${HACQ_WINE64} DIRECTORY)
# The server beside the loader itself, not a wrapper that would force it to
# quit as soon as its last client is gone.
find_program(HACQ_WINESERVER NAMES wineserver64 wineserver HINTS ${_hacq_wine_dir}
  NO_DEFAULT_PATH DOC "Wine's server")
if(NOT HACQ_WINESERVER)
  find_program(HACQ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
endif()

set(HACQ_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix of the test runs")

# Disabled: Mono and Gecko (no installer dialogs), the desktop menu writer,
# and the debugger. Wine's debugger would attach to a crashing test, print
# for seconds, and could leave the exit status 0 when other threads are
# running; without it a crash ends the program with the exception code's low
# byte, a failure. No ';' here: the emulator is a CMake list.
set(HACQ_WINE_DLL_OVERRIDES mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d)
set(HACQ_WINE_ENV
  WINEPREFIX=${HACQ_WINE_PREFIX}
  WINEARCH=win64
  WINEDEBUG=-all
  WINEDLLOVERRIDES=${HACQ_WINE_DLL_OVERRIDES}
  WINESERVER=${HACQ_WINESERVER})

set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${HACQ_WINE_ENV} ${HACQ_WINE64})

set(_hacq_wine_script
  ${CMAKE_COMMAND} -DWINE64=${HACQ_WINE64} -DWINESERVER=${HACQ_WINESERVER}
  -DWINE_PREFIX=${HACQ_WINE_PREFIX} -DWINE_DLL_OVERRIDES=${HACQ_WINE_DLL_OVERRIDES}
  -DLOG_DIR=${CMAKE_BINARY_DIR}/Testing/wine)
set(_hacq_wine_prefix_script ${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)

# Registers the fixture tests in the calling directory; call once, before any
# test that requires them.
function(hacq_wine_fixture)
  add_test(NAME wine_prefix_start
    COMMAND ${_hacq_wine_script} -DACTION=start -P ${_hacq_wine_prefix_script})
  add_test(NAME wine_prefix_stop
    COMMAND ${_hacq_wine_script} -DACTION=stop -P ${_hacq_wine_prefix_script})
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endfunction()

# Makes the named tests (of the calling directory) run inside the fixture.
function(hacq_wine_test)
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED wine)
endfunction()
