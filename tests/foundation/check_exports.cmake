# Fails unless the module defines exactly one dynamic symbol, the function
# FGInit, keeps the operations of the class record and the event callback
# as hidden functions of C language linkage (plain, unmangled local names),
# and names both outside libraries as load-time dependencies.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]+ +" "" entry "${line}")
  list(APPEND found "${entry}")
endforeach()
if(NOT found STREQUAL "T FGInit")
  message(FATAL_ERROR "exported symbols are [${found}], expected only the function FGInit")
endif()

execute_process(COMMAND ${NM} --defined-only ${MODULE}
  OUTPUT_VARIABLE all_symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
set(all_symbols "\n${all_symbols}")
foreach(entry FGOpenRequest FGOpen FGClose FGGrab FGGrabStartAsync FGGrabAsync FGGrabData
              FGGrabDataAsync FGInfo FGSetParam FGGetParam infoEvent)
  if(NOT all_symbols MATCHES "\n[0-9a-fA-F]+ t ${entry}\n")
    message(FATAL_ERROR "${entry} is not a hidden function of C linkage in ${MODULE}")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
foreach(needed libhalcon.so libKyvant.so)
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${needed}\\]")
    message(FATAL_ERROR "${MODULE} does not name ${needed} as a load-time dependency")
  endif()
endforeach()
message(STATUS "exports and dependencies as required")
