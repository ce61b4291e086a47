# Installs the build into an empty prefix, first by default, then the tool
# component, then the simulator component, and checks which files each step
# put there:
#
#   cmake -DBINARY_DIR=... -DPREFIX=... -DMODULE=<relative path>
#         -DTOOL=<relative path> -DDOC_DIR=<relative path>
#         -DSIMULATOR=<relative paths, '|' between> -P check_install.cmake
cmake_policy(VERSION 3.25)

function(install_and_list)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed:\n${out}")
  endif()
  file(GLOB_RECURSE files RELATIVE ${PREFIX} ${PREFIX}/*)
  list(SORT files)
  set(installed "${files}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
install_and_list()
if(NOT installed STREQUAL MODULE)
  message(FATAL_ERROR "a default install put [${installed}] there, expected only [${MODULE}]")
endif()
# Stripped of its debug information (which the debug component has).
file(STRINGS ${PREFIX}/${MODULE} debug_sections REGEX "\\.debug_info")
file(STRINGS ${PREFIX}/${MODULE} link_sections REGEX "\\.gnu_debuglink")
if(debug_sections OR NOT link_sections)
  message(FATAL_ERROR "a default install put the module there with its debug information")
endif()

# The tool with the stand-ins it needs to start, and nothing else.
string(REPLACE "|" ";" tool_needs "${TOOL_NEEDS}")
install_and_list(--component tool)
set(expected ${MODULE} ${TOOL} ${tool_needs})
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "after the tool component [${installed}], expected [${expected}]")
endif()
# The simulated device library: its own folder and nothing else.
string(REPLACE "|" ";" simulator "${SIMULATOR}")
install_and_list(--component simulator)
set(expected ${MODULE} ${TOOL} ${tool_needs} ${simulator})
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "after the simulator component [${installed}], expected [${expected}]")
endif()
# The tool component alone, in an empty prefix, gives a tool that starts
# (a Windows one under the build's emulator, where there is one).
file(REMOVE_RECURSE ${PREFIX})
install_and_list(--component tool)
if(NOT WINDOWS OR EMULATOR)
  string(REPLACE ";" " " emulator_words "${EMULATOR}")
  separate_arguments(emulator UNIX_COMMAND "${emulator_words}")
  execute_process(COMMAND ${emulator} ${PREFIX}/${TOOL} --version RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^kyvant ")
    message(FATAL_ERROR "the tool component alone gives a tool that does not start (${rc}): ${out}")
  endif()
endif()

# The documentation goes below its own folder and nowhere else: nothing
# of it at the prefix's top, where it would mix with the host's files.
file(REMOVE_RECURSE ${PREFIX})
install_and_list(--component docs)
if(NOT installed)
  message(FATAL_ERROR "the docs component installed nothing")
endif()
foreach(file IN LISTS installed)
  if(NOT file MATCHES "^${DOC_DIR}/")
    message(FATAL_ERROR "the docs component put ${file} outside ${DOC_DIR}/")
  endif()
endforeach()
foreach(file ${DOC_DIR}/manual/manual.md ${DOC_DIR}/CHANGELOG.md ${DOC_DIR}/LICENSE
    ${DOC_DIR}/examples/cpp/grab_xyz.cpp)
  if(NOT file IN_LIST installed)
    message(FATAL_ERROR "the docs component did not install ${file}")
  endif()
endforeach()
message(STATUS "default install: the module alone; the rest by component")
