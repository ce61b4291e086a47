# Install rules. By default `cmake --install` puts the module, and only the
# module, into the interface folder the host searches; the tool, the
# stand-ins and the documentation are components of their own, installed on
# request (`--component tool`) and all of them packed into the release
# archives (cmake/Package.cmake).
#
#   module    the interface library                    -> HACQ_INTERFACE_DIR
#   tool      kyvant, the module from a shell          -> HACQ_TOOL_DIR
#   standins  the host and device-library stand-ins    -> HACQ_STANDIN_DIR
#   simulator the device-library stand-in alone, for a
#             host program developed without a camera  -> HACQ_SIMULATOR_DIR
#   docs      manual, references, examples, licence    -> HACQ_DOC_DIR
#   archive   the release archive's README             -> top (packed only)
#   debug     the debug information of every binary     -> .debug/ beside it
#             (packed into an archive of its own)
#
# Installed binaries carry no debug information (it made the tool 62 MB):
# each is installed with --strip-debug (its symbol table stays, so a
# backtrace names functions) and a .gnu_debuglink to NAME.debug, and the
# debug component puts NAME.debug into .debug/ beside it, where a debugger
# looks for it: unpacking the debug archive over the release tree is all it
# takes.
include(GNUInstallDirs)

# The installed copy of `target` in `destination` stripped of its debug
# information; the debug component gets that information.
function(hacq_install_debug_apart target destination component)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  if(IS_ABSOLUTE "${destination}")
    set(_dir "\$ENV{DESTDIR}${destination}")
  else()
    set(_dir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  set(_name $<TARGET_FILE_NAME:${target}>)
  # The debug file is made from the built binary at each install, the same
  # bytes every time, so the link's checksum always matches it.
  set(_split "${CMAKE_BINARY_DIR}/debug-info/${_name}.debug")
  # A PE file carries the time it was written: every rewrite here takes the
  # built binary's own time instead, so the debug file comes out the same
  # at every install and the stripped binary's link (its checksum) fits it.
  set(_extract "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
      file(TIMESTAMP \"$<TARGET_FILE:${target}>\" _hacq_stamp \"%s\" UTC)
      set(ENV{SOURCE_DATE_EPOCH} \"\${_hacq_stamp}\")
    endif()
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E make_directory \"${CMAKE_BINARY_DIR}/debug-info\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"$<TARGET_FILE:${target}>\" \"${_split}\"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"cannot take the debug information out of $<TARGET_FILE:${target}>\")
    endif()")
  # The module is installed by a plain install too, stripped as well.
  set(_all EXCLUDE_FROM_ALL)
  if(component STREQUAL "module")
    set(_all "")
  endif()
  install(CODE "${_extract}
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"--add-gnu-debuglink=${_split}\"
      \"${_dir}/${_name}\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"cannot strip ${_dir}/${_name}\")
    endif()" COMPONENT ${component} ${_all})
  install(CODE "${_extract}
    file(INSTALL \"${_split}\" DESTINATION \"${_dir}/.debug\")" COMPONENT debug EXCLUDE_FROM_ALL)
endfunction()

# The host looks for interfaces in its own platform folder: bin\x64-win64 on
# 64-bit Windows (beside its DLLs, on PATH), lib/x64-linux on Linux (on
# LD_LIBRARY_PATH). Below a host installation's root, this prefix-relative
# default is exactly where the host finds the module.
if(WIN32)
  set(_hacq_interface_default bin/x64-win64)
  # A Windows program finds its DLLs beside itself: the tool lives with the
  # stand-in host and device library it runs on.
  set(_hacq_tool_default standin)
  set(_hacq_standin_default standin)
  set(_hacq_simulator_default simulator)
else()
  set(_hacq_interface_default lib/x64-linux)
  set(_hacq_tool_default ${CMAKE_INSTALL_BINDIR})
  set(_hacq_standin_default ${CMAKE_INSTALL_LIBDIR}/hAcqKyvant-standin)
  set(_hacq_simulator_default ${CMAKE_INSTALL_LIBDIR}/hAcqKyvant-simulator)
endif()
set(HACQ_INTERFACE_DIR ${_hacq_interface_default} CACHE STRING
  "Folder, relative to the install prefix or absolute, that receives the interface module")
set(HACQ_TOOL_DIR ${_hacq_tool_default} CACHE STRING "Folder of the kyvant tool")
set(HACQ_STANDIN_DIR ${_hacq_standin_default} CACHE STRING "Folder of the stand-in libraries")
set(HACQ_SIMULATOR_DIR ${_hacq_simulator_default} CACHE STRING
  "Folder of the simulated device library, put in front of the maker's by PATH or LD_LIBRARY_PATH")
if(HACQ_SIMULATOR_DIR STREQUAL HACQ_INTERFACE_DIR)
  message(FATAL_ERROR "HACQ_SIMULATOR_DIR must not be the interface folder: the simulated "
    "library would be found there before the maker's, for every program of the host")
endif()
set(HACQ_DOC_DIR doc CACHE STRING "Folder of the manual, the references and the examples")

install(TARGETS hAcqKyvant
  RUNTIME DESTINATION ${HACQ_INTERFACE_DIR} COMPONENT module
  LIBRARY DESTINATION ${HACQ_INTERFACE_DIR} COMPONENT module NAMELINK_SKIP
  # Nothing links against the module: its Windows import library stays out.
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel EXCLUDE_FROM_ALL)
hacq_install_debug_apart(hAcqKyvant ${HACQ_INTERFACE_DIR} module)

# Stand-ins and the tool are never installed by a plain `cmake --install`:
# on a machine with the real host they would shadow its libraries.
install(TARGETS halcon Kyvant
  RUNTIME DESTINATION ${HACQ_STANDIN_DIR} COMPONENT standins EXCLUDE_FROM_ALL
  LIBRARY DESTINATION ${HACQ_STANDIN_DIR} COMPONENT standins EXCLUDE_FROM_ALL NAMELINK_SKIP
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel EXCLUDE_FROM_ALL)
hacq_install_debug_apart(halcon ${HACQ_STANDIN_DIR} standins)
hacq_install_debug_apart(Kyvant ${HACQ_STANDIN_DIR} standins)
install(FILES standin/kyvant/README-simulator.md DESTINATION ${HACQ_STANDIN_DIR}
  RENAME README-kyvant-standin.md COMPONENT standins EXCLUDE_FROM_ALL)

# The simulated device library on its own, for a real host: it carries the
# maker's library's name, so it gets a folder of its own that a program
# finds only when told to (PATH, LD_LIBRARY_PATH), and it is never
# installed over, or beside, the host's or the maker's libraries.
install(TARGETS Kyvant
  RUNTIME DESTINATION ${HACQ_SIMULATOR_DIR} COMPONENT simulator EXCLUDE_FROM_ALL
  LIBRARY DESTINATION ${HACQ_SIMULATOR_DIR} COMPONENT simulator EXCLUDE_FROM_ALL NAMELINK_SKIP
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel EXCLUDE_FROM_ALL)
hacq_install_debug_apart(Kyvant ${HACQ_SIMULATOR_DIR} simulator)
# The page for someone who puts the simulated library in front of a host;
# standin/kyvant/README.md is the developer's page of the sources.
install(FILES standin/kyvant/README-simulator.md DESTINATION ${HACQ_SIMULATOR_DIR}
  RENAME README-simulator.md COMPONENT simulator EXCLUDE_FROM_ALL)

if(TARGET kyvant)
  install(TARGETS kyvant RUNTIME DESTINATION ${HACQ_TOOL_DIR} COMPONENT tool EXCLUDE_FROM_ALL)
  hacq_install_debug_apart(kyvant ${HACQ_TOOL_DIR} tool)
  # The tool starts only with the host stand-in it links beside it, and
  # does its work with the stand-in device library the module then loads:
  # the tool component brings both, so it starts installed on its own.
  install(TARGETS halcon Kyvant
    RUNTIME DESTINATION ${HACQ_STANDIN_DIR} COMPONENT tool EXCLUDE_FROM_ALL
    LIBRARY DESTINATION ${HACQ_STANDIN_DIR} COMPONENT tool EXCLUDE_FROM_ALL NAMELINK_SKIP)
  hacq_install_debug_apart(halcon ${HACQ_STANDIN_DIR} tool)
  hacq_install_debug_apart(Kyvant ${HACQ_STANDIN_DIR} tool)
  install(FILES standin/kyvant/README-simulator.md DESTINATION ${HACQ_STANDIN_DIR}
    RENAME README-kyvant-standin.md COMPONENT tool EXCLUDE_FROM_ALL)
  if(NOT WIN32)
    # The installed tool finds the stand-ins where they were installed.
    file(RELATIVE_PATH _hacq_tool_to_standin ${CMAKE_INSTALL_PREFIX}/${HACQ_TOOL_DIR}
         ${CMAKE_INSTALL_PREFIX}/${HACQ_STANDIN_DIR})
    set_target_properties(kyvant PROPERTIES INSTALL_RPATH "$ORIGIN/${_hacq_tool_to_standin}")
  endif()
endif()

# The acquisition host also tries the interface folder as seen from the
# tool's folder, so an installed or unpacked tool finds the installed module.
file(RELATIVE_PATH _hacq_tool_to_interface ${CMAKE_INSTALL_PREFIX}/${HACQ_TOOL_DIR}
     ${CMAKE_INSTALL_PREFIX}/${HACQ_INTERFACE_DIR})
target_compile_definitions(acqhost PRIVATE "HACQ_INSTALLED_INTERFACE_DIR=\"${_hacq_tool_to_interface}\"")

# The documentation keeps the source tree's shape below HACQ_DOC_DIR, so
# every relative link of the manual (to the examples, to the changelog)
# holds there as it does in the sources:
#   manual/    the manual, its references and pictures (docs/ of the sources)
#   examples/  the example programs
#   CHANGELOG.md, LICENSE
# The source tree's README speaks of building from the sources and is not
# installed; a release archive has a README of its own at its top
# (component "archive", packed but never installed by component docs).
install(FILES LICENSE CHANGELOG.md DESTINATION ${HACQ_DOC_DIR} COMPONENT docs EXCLUDE_FROM_ALL)
install(DIRECTORY docs/ DESTINATION ${HACQ_DOC_DIR}/manual COMPONENT docs EXCLUDE_FROM_ALL)
install(DIRECTORY examples/ DESTINATION ${HACQ_DOC_DIR}/examples COMPONENT docs EXCLUDE_FROM_ALL)
install(FILES package/README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
