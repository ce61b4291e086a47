# Reads the built module with nm and readelf and fails unless:
# - it defines exactly one dynamic symbol, the function FGInit, keeps the
#   operations of the class record and the event callback as hidden
#   functions of C language linkage (plain, unmangled local names), and
#   names both outside libraries as load-time dependencies;
# - it is hardened: every relocation bound at load (BIND_NOW) and then made
#   read-only (GNU_RELRO), a stack that is not executable, stack canaries
#   (it calls __stack_chk_fail) and, with FORTIFIED, the checked variants of
#   the C library's string and memory calls (it calls some __*_chk).
#
#   cmake -DMODULE=... -DNM=... -DREADELF=... [-DFORTIFIED=ON] -P check_exports.cmake
foreach(var MODULE NM READELF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports.cmake: -D${var}=... missing")
  endif()
endforeach()

function(read_tool out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")

read_tool(symbols ${NM} -D --defined-only ${MODULE})
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]+ +" "" entry "${line}")
  list(APPEND found "${entry}")
endforeach()
if(NOT found STREQUAL "T FGInit")
  list(APPEND failures "exported symbols are [${found}], expected only the function FGInit")
endif()

read_tool(all_symbols ${NM} --defined-only ${MODULE})
set(all_symbols "\n${all_symbols}")
foreach(entry FGOpenRequest FGOpen FGClose FGGrab FGGrabStartAsync FGGrabAsync FGGrabData
              FGGrabDataAsync FGInfo FGSetParam FGGetParam infoEvent)
  if(NOT all_symbols MATCHES "\n[0-9a-fA-F]+ t ${entry}\n")
    list(APPEND failures "${entry} is not a hidden function of C linkage")
  endif()
endforeach()

read_tool(dynamic ${READELF} -d ${MODULE})
foreach(needed libhalcon.so libKyvant.so)
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${needed}\\]")
    list(APPEND failures "does not name ${needed} as a load-time dependency")
  endif()
endforeach()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND failures "not bound at load (no BIND_NOW)")
endif()

read_tool(segments ${READELF} -lW ${MODULE})
if(NOT segments MATCHES "\n *GNU_RELRO ")
  list(APPEND failures "no read-only segment after relocation (no GNU_RELRO)")
endif()
if(NOT segments MATCHES "\n *GNU_STACK [^\n]* RW  ")
  list(APPEND failures "stack not marked read-write only (GNU_STACK missing or executable)")
endif()

read_tool(imports ${NM} -D --undefined-only ${MODULE})
if(NOT imports MATCHES "__stack_chk_fail")
  list(APPEND failures "no stack canaries (does not call __stack_chk_fail)")
endif()
if(FORTIFIED AND NOT imports MATCHES "__[a-z]+_chk")
  list(APPEND failures "not fortified (calls no __*_chk function)")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${MODULE}:\n  ${text}")
endif()
message(STATUS "exports, linkage, dependencies and hardening as required")
