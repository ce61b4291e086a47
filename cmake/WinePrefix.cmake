# Starts or stops the Wine environment of a test run, as a CTest fixture:
#   cmake -DACTION=start|stop -DWINE64=... -DWINESERVER=... -DWINE_PREFIX=...
#         -DWINE_DLL_OVERRIDES=... -DLOG_DIR=... -P WinePrefix.cmake
# (cmake/Wine.cmake passes the same settings its emulator uses).
#
# start: launches a wineserver that outlives each program by some seconds
# (so a test pays no start-up), then creates or updates the prefix.
# Everything the Wine processes print goes to files in LOG_DIR: a program
# that lingers in the background must not hold CTest's output pipes open.
# stop: waits until the server has ended, which it does those seconds after
# the last Wine program of the run; only a server still up after a minute is
# killed. A test that runs a Windows program without requiring the fixture
# is thereby never cut off by the end of the run.
foreach(var ACTION WINE64 WINESERVER WINE_PREFIX WINE_DLL_OVERRIDES LOG_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "WinePrefix.cmake: -D${var}=... missing")
  endif()
endforeach()

set(ENV{WINEPREFIX} ${WINE_PREFIX})
set(ENV{WINEARCH} win64)
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} ${WINE_DLL_OVERRIDES})
set(ENV{WINESERVER} ${WINESERVER})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
file(MAKE_DIRECTORY ${LOG_DIR})

# Seconds the server stays up after its last client.
set(linger 5)

function(run log)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE ${LOG_DIR}/${log}.log
    ERROR_FILE ${LOG_DIR}/${log}.err RESULT_VARIABLE rc TIMEOUT 240)
  set(rc ${rc} PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY ${WINE_PREFIX})
  string(TIMESTAMP t0 "%s")
  run(wineserver ${WINESERVER} --persistent=${linger})
  if(NOT rc EQUAL 0)
    # A server is still up for this prefix (a run that was interrupted, or a
    # program started by hand): replace it, so the run has one that lingers.
    run(wineserver-kill ${WINESERVER} --kill)
    run(wineserver-wait ${WINESERVER} --wait)
    run(wineserver ${WINESERVER} --persistent=${linger})
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineserver --persistent failed (${rc}), see ${LOG_DIR}/wineserver.err")
  endif()
  run(wineboot ${WINE64} wineboot --init)
  if(NOT rc EQUAL 0)
    file(READ ${LOG_DIR}/wineboot.err err)
    message(FATAL_ERROR "wineboot --init failed (${rc}):\n${err}")
  endif()
  string(TIMESTAMP t1 "%s")
  math(EXPR seconds "${t1} - ${t0}")
  message(STATUS "Wine prefix ${WINE_PREFIX} ready in ${seconds} s")
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} --wait INPUT_FILE /dev/null
    OUTPUT_FILE ${LOG_DIR}/wineserver-wait.log ERROR_FILE ${LOG_DIR}/wineserver-wait.err
    RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    run(wineserver-kill ${WINESERVER} --kill)
    message(STATUS "wineserver of ${WINE_PREFIX} still up after a minute (${rc}): killed")
  else()
    message(STATUS "wineserver of ${WINE_PREFIX} ended")
  endif()
else()
  message(FATAL_ERROR "WinePrefix.cmake: ACTION must be start or stop")
endif()
