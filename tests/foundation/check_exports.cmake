# Reads the built module with nm and readelf and fails unless:
# - it defines exactly one dynamic symbol, the function FGInit, keeps the
#   operations of the class record and the event callback as hidden
#   functions of C language linkage (plain, unmangled local names), and
#   names both outside libraries as load-time dependencies;
# - it is hardened: every relocation bound at load (BIND_NOW) and then made
#   read-only (GNU_RELRO), a stack that is not executable, stack canaries
#   (it calls __stack_chk_fail), position-independent code with no text
#   relocations, with FORTIFIED the checked variants of the C library's
#   string and memory calls (it calls some __*_chk), and with OBJECTS (the
#   module's object files) control-flow protection in every object (the x86
#   IBT and SHSTK feature property).
# It prints what it found. The linked library carries the x86 feature
# property only when every input does, and Debian's C start files carry
# none: the library's own note is reported, not required.
#
#   cmake -DMODULE=... -DNM=... -DREADELF=... [-DFORTIFIED=ON] [-DOBJECTS=a.o;b.o...]
#         -P check_exports.cmake
cmake_policy(VERSION 3.25)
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
set(found_hardening "")
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND failures "not bound at load (no BIND_NOW)")
else()
  list(APPEND found_hardening BIND_NOW)
endif()
if(dynamic MATCHES "\\(TEXTREL\\)" OR dynamic MATCHES "\\(FLAGS\\)[^\n]*TEXTREL")
  list(APPEND failures "code relocated at load (TEXTREL): not position-independent")
else()
  list(APPEND found_hardening "no TEXTREL")
endif()

read_tool(header ${READELF} -hW ${MODULE})
if(NOT header MATCHES "Type: +DYN ")
  list(APPEND failures "not a shared object (ELF type DYN)")
endif()

read_tool(segments ${READELF} -lW ${MODULE})
if(NOT segments MATCHES "\n *GNU_RELRO ")
  list(APPEND failures "no read-only segment after relocation (no GNU_RELRO)")
else()
  list(APPEND found_hardening GNU_RELRO)
endif()
if(NOT segments MATCHES "\n *GNU_STACK [^\n]* RW  ")
  list(APPEND failures "stack not marked read-write only (GNU_STACK missing or executable)")
else()
  list(APPEND found_hardening "GNU_STACK RW")
endif()

read_tool(imports ${NM} -D --undefined-only ${MODULE})
if(NOT imports MATCHES "__stack_chk_fail")
  list(APPEND failures "no stack canaries (does not call __stack_chk_fail)")
else()
  list(APPEND found_hardening __stack_chk_fail)
endif()
string(REGEX MATCHALL "__[a-z]+_chk" checked "${imports}")
list(REMOVE_ITEM checked __stack_chk)
list(REMOVE_DUPLICATES checked)
if(FORTIFIED AND NOT checked)
  list(APPEND failures "not fortified (calls no __*_chk function)")
elseif(checked)
  list(SORT checked)
  list(APPEND found_hardening ${checked})
endif()

# Control-flow protection: in the objects, where the compiler puts it; in the
# library, only if every input of the link had it too.
function(x86_features out file)
  read_tool(notes ${READELF} -nW ${file})
  if(notes MATCHES "x86 feature: ([A-Z, ]+)")
    string(REPLACE ", " ";" features "${CMAKE_MATCH_1}")
    set(${out} "${features}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
if(OBJECTS)
  set(unprotected 0)
  list(LENGTH OBJECTS object_count)
  foreach(object IN LISTS OBJECTS)
    x86_features(features ${object})
    if(NOT "IBT" IN_LIST features OR NOT "SHSTK" IN_LIST features)
      math(EXPR unprotected "${unprotected} + 1")
    endif()
  endforeach()
  if(unprotected)
    list(APPEND failures
      "no control-flow protection (IBT, SHSTK) in ${unprotected} of ${object_count} objects")
  else()
    list(APPEND found_hardening "IBT and SHSTK in all ${object_count} objects")
  endif()
endif()
x86_features(module_features ${MODULE})
if(NOT module_features)
  set(module_features none)
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${MODULE}:\n  ${text}")
endif()
message(STATUS "exports, linkage, dependencies and hardening as required")
list(JOIN found_hardening ", " found_text)
list(JOIN module_features ", " module_text)
message(STATUS "hardening: ${found_text}")
message(STATUS "x86 feature property of the library: ${module_text}")
