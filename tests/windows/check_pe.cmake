# Reads a DLL's export and import tables with objdump -p and checks them.
#
#   cmake -DOBJDUMP=... -DDLL=... [-DEXPORTS=FGInit]
#         [-DIMPORTS_FROM=halcon.dll=F1,F2|Kyvant.dll=G1]
#         [-DREQUIRED_IMPORTS=halcon.dll=HDoLowError,HTraceMemory|KERNEL32.dll=GetTickCount]
#         [-DSYSTEM_DLLS=KERNEL32.dll,msvcrt.dll,api-ms-win-crt-*.dll]
#         [-DDLL_CHARACTERISTICS=DYNAMIC_BASE,NX_COMPAT,HIGH_ENTROPY_VA]
#         [-DSTACK_COOKIES=ON] -P check_pe.cmake
#
# Entries are separated by '|', names by ',' (a ';' would split the argument
# on its way through CTest).
# EXPORTS: the exact set of exported names; not checked when not given.
# IMPORTS_FROM: DLLs that must be imported from, each with the only names
#   that may be imported from it.
# REQUIRED_IMPORTS: names that must be imported from a DLL.
# SYSTEM_DLLS: further DLLs (patterns with *, any case) it may import from;
#   when given, a DLL that is neither here nor in IMPORTS_FROM fails.
# DLL_CHARACTERISTICS: flags of the optional header the DLL must carry.
# STACK_COOKIES: its code checks stack canaries (calls __stack_chk_fail,
#   cmake/Hardening.cmake); the DLL may also be a program.
# The MinGW runtime DLLs always fail: they are to be linked statically.
foreach(var OBJDUMP DLL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_pe.cmake: -D${var}=... missing")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${err}")
endif()
get_filename_component(dll_name ${DLL} NAME)
set(failures "")

# objdump prints one entry per line; brackets and semicolons would confuse a
# CMake list, so they are replaced before splitting.
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# Export table: the count of the address table, the name the DLL gives
# itself, and the names of the name pointer table.
set(exports "")
set(export_count "")
set(export_self "")
set(in_names FALSE)
# Import table: "DLL Name: X" starts a DLL, then one line per member.
set(import_dlls "")
set(current "")
# The optional header's DLL characteristics: one flag name per line after
# the line with their value.
set(characteristics "")
set(in_characteristics FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^DllCharacteristics[ \t]")
    set(in_characteristics TRUE)
    continue()
  elseif(in_characteristics)
    if(line MATCHES "^[ \t]+([A-Z_]+)$")
      list(APPEND characteristics "${CMAKE_MATCH_1}")
      continue()
    endif()
    set(in_characteristics FALSE)
  endif()
  if(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
    set(export_self "${CMAKE_MATCH_1}")
  elseif(export_count STREQUAL "" AND line MATCHES "^[ \t]+Export Address Table[ \t]+([0-9a-fA-F]+)$")
    # The first such line is the count; a later one is the table's address.
    math(EXPR export_count "0x${CMAKE_MATCH_1}")
  elseif(line MATCHES "^<Ordinal/Name Pointer> Table")
    set(in_names TRUE)
  elseif(in_names)
    if(line MATCHES "^[ \t]+<[ 0-9]+> (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    else()
      set(in_names FALSE)
    endif()
  endif()
  if(line MATCHES "^[ \t]+DLL Name: (.+)$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND import_dlls "${current}")
    set(imports_${current} "")
  elseif(current AND line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+  ([^ \t]+)$")
    list(APPEND imports_${current} "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    set(current "")
  endif()
endforeach()

if(DEFINED EXPORTS)
  string(REPLACE "," ";" wanted "${EXPORTS}")
  list(SORT wanted)
  set(got ${exports})
  list(SORT got)
  if(NOT got STREQUAL wanted)
    list(APPEND failures "exports are [${got}], expected exactly [${wanted}]")
  endif()
  if(NOT export_count STREQUAL "")
    list(LENGTH wanted n)
    if(NOT export_count EQUAL n)
      list(APPEND failures "export address table holds ${export_count} entries, expected ${n}")
    endif()
  endif()
  if(NOT export_self STREQUAL dll_name)
    list(APPEND failures "export table names the DLL '${export_self}', expected '${dll_name}'")
  endif()
endif()

if(DEFINED DLL_CHARACTERISTICS)
  string(REPLACE "," ";" wanted "${DLL_CHARACTERISTICS}")
  foreach(flag IN LISTS wanted)
    list(FIND characteristics "${flag}" at)
    if(at EQUAL -1)
      list(APPEND failures "DLL characteristic ${flag} missing (has [${characteristics}])")
    endif()
  endforeach()
endif()

if(STACK_COOKIES)
  # Every protected function ends in a check that calls the failure; a
  # binary built without the protector has none (the failure function
  # itself is linked into every binary of ours either way).
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE code
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX MATCHALL "call[^\n]*<__stack_chk_fail>" checks "${code}")
  list(LENGTH checks check_count)
  if(NOT rc EQUAL 0 OR check_count EQUAL 0)
    list(APPEND failures "no stack cookies (no function calls __stack_chk_fail)")
  else()
    message(STATUS "${dll_name}: ${check_count} stack canary checks")
  endif()
endif()

# The GCC, C++ and thread runtimes are linked into every DLL of ours.
foreach(dll IN LISTS import_dlls)
  string(TOLOWER "${dll}" lower)
  if(lower MATCHES "^(libgcc_s|libstdc\\+\\+|libwinpthread|libgomp|libssp|libatomic)")
    list(APPEND failures "imports from the MinGW runtime DLL ${dll}")
  endif()
endforeach()

set(known_dlls "")
string(REPLACE "|" ";" IMPORTS_FROM "${IMPORTS_FROM}")
string(REPLACE "|" ";" REQUIRED_IMPORTS "${REQUIRED_IMPORTS}")
foreach(entry IN LISTS IMPORTS_FROM)
  if(NOT entry MATCHES "^([^=]+)=(.*)$")
    message(FATAL_ERROR "IMPORTS_FROM entry '${entry}' is not DLL=NAME,NAME")
  endif()
  set(dll "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" allowed "${CMAKE_MATCH_2}")
  list(APPEND known_dlls "${dll}")
  list(FIND import_dlls "${dll}" at)
  if(at EQUAL -1)
    list(APPEND failures "imports nothing from ${dll}")
    continue()
  endif()
  set(extra ${imports_${dll}})
  list(REMOVE_ITEM extra ${allowed})
  if(extra)
    list(APPEND failures "imports [${extra}] from ${dll}, which are not its interface")
  endif()
endforeach()

foreach(entry IN LISTS REQUIRED_IMPORTS)
  if(NOT entry MATCHES "^([^=]+)=(.*)$")
    message(FATAL_ERROR "REQUIRED_IMPORTS entry '${entry}' is not DLL=NAME,NAME")
  endif()
  set(dll "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" required "${CMAKE_MATCH_2}")
  foreach(name IN LISTS required)
    list(FIND imports_${dll} "${name}" at)
    if(at EQUAL -1)
      list(APPEND failures "does not import ${name} from ${dll}")
    endif()
  endforeach()
endforeach()

if(DEFINED SYSTEM_DLLS)
  string(REPLACE "," ";" SYSTEM_DLLS "${SYSTEM_DLLS}")
  foreach(dll IN LISTS import_dlls)
    list(FIND known_dlls "${dll}" at)
    if(NOT at EQUAL -1)
      continue()
    endif()
    set(allowed FALSE)
    string(TOLOWER "${dll}" lower)
    foreach(pattern IN LISTS SYSTEM_DLLS)
      string(TOLOWER "${pattern}" pattern)
      string(REPLACE "." "\\." pattern "${pattern}")
      string(REPLACE "*" ".*" pattern "${pattern}")
      if(lower MATCHES "^${pattern}$")
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      list(APPEND failures "imports from ${dll}, which is neither an interface nor a system DLL")
    endif()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${dll_name}:\n  ${text}\nimported DLLs: [${import_dlls}]")
endif()
message(STATUS "${dll_name}: exports [${exports}], imports from [${import_dlls}]")
message(STATUS "${dll_name}: DllCharacteristics [${characteristics}]")
