# Makes the release archive with cpack, lists it, and checks what it holds:
#
#   cmake -DCPACK=... -DBINARY_DIR=... -DPACKAGE=<file name without suffix>
#         -DWINDOWS=<bool> -DINTERFACE_DIR=... -DTOOL_DIR=... -DSTANDIN_DIR=...
#         -DSIMULATOR_DIR=... -DDOC_DIR=... -DBUILT_MODULE=... -DARCHIVE_README=...
#         -DCHECK_LINKS=...
#         (Windows) -DOBJDUMP=... -DPE_IMPORTS_FROM=... -DPE_SYSTEM_DLLS=... -DCHECK_PE=...
#         (Linux)   -DNM=... -DREADELF=... -DCHECK_EXPORTS=...
#         -P check_package.cmake
cmake_policy(VERSION 3.25)
set(failures "")

execute_process(COMMAND ${CPACK} --config ${BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${BINARY_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(WINDOWS)
  set(archive ${BINARY_DIR}/package/${PACKAGE}.zip)
else()
  set(archive ${BINARY_DIR}/package/${PACKAGE}.tar.gz)
endif()
if(NOT rc EQUAL 0 OR NOT EXISTS ${archive})
  message(FATAL_ERROR "cpack did not make ${archive}:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive}
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${archive}: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" entries "${listing}")
# The name as a pattern: a build's version holds a '+'.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" package_pattern "${PACKAGE}")
message(STATUS "${archive}:\n${listing}")

# Every entry sits in the archive's one top folder.
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^${package_pattern}/")
    string(APPEND failures "\n  outside the top folder: ${entry}")
  endif()
endforeach()

if(WINDOWS)
  set(module ${INTERFACE_DIR}/hAcqKyvant.dll)
  set(programs ${TOOL_DIR}/kyvant.exe)
  set(standins ${STANDIN_DIR}/halcon.dll ${STANDIN_DIR}/Kyvant.dll)
  set(simulator ${SIMULATOR_DIR}/Kyvant.dll)
else()
  set(module ${INTERFACE_DIR}/libhAcqKyvant.so)
  set(programs ${TOOL_DIR}/kyvant)
  set(standins ${STANDIN_DIR}/libhalcon.so ${STANDIN_DIR}/libKyvant.so)
  set(simulator ${SIMULATOR_DIR}/libKyvant.so)
endif()
set(required ${module} ${programs} ${standins} ${STANDIN_DIR}/README-kyvant-standin.md
  ${simulator} ${SIMULATOR_DIR}/README-simulator.md
  README.md ${DOC_DIR}/LICENSE ${DOC_DIR}/CHANGELOG.md ${DOC_DIR}/manual/manual.md
  ${DOC_DIR}/examples/cpp/grab_xyz.cpp)
foreach(file IN LISTS required)
  if(NOT "${PACKAGE}/${file}" IN_LIST entries)
    string(APPEND failures "\n  missing: ${file}")
  endif()
endforeach()

if(NOT listing MATCHES "\n${package_pattern}/${DOC_DIR}/examples/[^\n]+\\.hdev\n")
  string(APPEND failures "\n  no example program under ${DOC_DIR}/examples/")
endif()


# Each file once: components that share a file are not packed together.
set(seen "")
foreach(entry IN LISTS entries)
  if(entry IN_LIST seen AND NOT entry MATCHES "/$")
    string(APPEND failures "\n  packed twice: ${entry}")
  endif()
  list(APPEND seen "${entry}")
endforeach()

# Nothing of the build itself: tests, benchmarks, import or static libraries.
foreach(entry IN LISTS entries)
  if(entry MATCHES "(_test|_bench|_fuzz)(\\.exe)?$|\\.(a|lib|o|obj)$|CMakeFiles|wine-prefix")
    string(APPEND failures "\n  does not belong in a release: ${entry}")
  endif()
endforeach()

# The packed module is the built one, and holds to the same rules.
set(unpacked ${BINARY_DIR}/package/unpacked)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${unpacked}
  RESULT_VARIABLE rc)
set(packed_module ${unpacked}/${PACKAGE}/${module})
if(WINDOWS)
  set(debug_archive ${BINARY_DIR}/package/${PACKAGE}-debug.zip)
else()
  set(debug_archive ${BINARY_DIR}/package/${PACKAGE}-debug.tar.gz)
endif()
set(unpacked_debug ${BINARY_DIR}/package/unpacked-debug)
file(REMOVE_RECURSE ${unpacked_debug})
file(MAKE_DIRECTORY ${unpacked_debug})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${debug_archive}
  WORKING_DIRECTORY ${unpacked_debug})
if(NOT rc EQUAL 0 OR NOT EXISTS ${packed_module})
  string(APPEND failures "\n  cannot unpack the module from the archive")
else()
  if(WINDOWS)
    # (On Linux the install rewrites the run path, so the bytes differ.)
    # The built one as the install strips it (its debug information in the
    # debug archive, a link to it in its place, the built file's own time
    # in the header, as the install writes it).
    get_filename_component(module_name ${BUILT_MODULE} NAME)
    set(expected_module ${BINARY_DIR}/package/expected-${module_name})
    file(TIMESTAMP ${BUILT_MODULE} stamp "%s" UTC)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${stamp} ${OBJCOPY}
        --strip-debug --add-gnu-debuglink=${unpacked_debug}/${PACKAGE}/${INTERFACE_DIR}/.debug/${module_name}.debug
        ${BUILT_MODULE} ${expected_module} RESULT_VARIABLE rc)
    file(SHA256 ${packed_module} packed_hash)
    file(SHA256 ${expected_module} built_hash)
    if(NOT rc EQUAL 0 OR NOT packed_hash STREQUAL built_hash)
      string(APPEND failures "\n  the packed module is not the built one stripped, with a link to "
        "the debug archive's file")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${packed_module}
        -DSTACK_COOKIES=ON -DEXPORTS=FGInit -DIMPORTS_FROM=${PE_IMPORTS_FROM} -DSYSTEM_DLLS=${PE_SYSTEM_DLLS}
        -P ${CHECK_PE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${packed_module} -DNM=${NM}
        -DREADELF=${READELF} -P ${CHECK_EXPORTS} RESULT_VARIABLE rc OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
  endif()
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n  the packed module fails its binary check:\n${out}")
  endif()
endif()

# Every binary of the Windows archive names this project (its version
# resource) and every program has its manifest.
if(WINDOWS)
  file(GLOB_RECURSE packed_binaries ${unpacked}/${PACKAGE}/*.dll ${unpacked}/${PACKAGE}/*.exe)
  if(NOT packed_binaries)
    string(APPEND failures "\n  no binary in the archive")
  endif()
  foreach(binary IN LISTS packed_binaries)
    set(manifest OFF)
    if(binary MATCHES "\\.exe$")
      set(manifest ON)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DWINDRES=${WINDRES} -DBINARY=${binary}
        -DPRODUCT=hAcqKyvant -DVERSION=${VERSION} -DMANIFEST=${manifest} -P ${CHECK_RESOURCE}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      string(APPEND failures "\n  ${out}")
    endif()
  endforeach()
endif()

# Every packed binary is stripped of its debug information, and the debug
# archive beside it holds that information where a debugger looks for it
# once it is unpacked over the release: .debug/NAME.debug beside NAME.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${debug_archive}
  RESULT_VARIABLE rc OUTPUT_VARIABLE debug_listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  string(APPEND failures "\n  no debug archive ${debug_archive}: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" debug_entries "${debug_listing}")
foreach(binary ${module} ${programs} ${standins} ${simulator})
  get_filename_component(dir ${binary} DIRECTORY)
  get_filename_component(name ${binary} NAME)
  if(NOT "${PACKAGE}/${dir}/.debug/${name}.debug" IN_LIST debug_entries)
    string(APPEND failures "\n  the debug archive lacks ${dir}/.debug/${name}.debug")
  endif()
  if(WINDOWS)
    execute_process(COMMAND ${OBJDUMP} -h ${unpacked}/${PACKAGE}/${binary} OUTPUT_VARIABLE sections)
  else()
    execute_process(COMMAND ${READELF} -SW ${unpacked}/${PACKAGE}/${binary}
      OUTPUT_VARIABLE sections)
  endif()
  if(sections MATCHES "\\.debug_info" OR NOT sections MATCHES "\\.gnu_debuglink")
    string(APPEND failures "\n  ${binary} holds its debug information, or no link to it")
  endif()
endforeach()
foreach(entry IN LISTS debug_entries)
  if(NOT entry MATCHES "/$" AND NOT entry MATCHES "/\\.debug/[^/]+\\.debug$")
    string(APPEND failures "\n  the debug archive holds more than debug files: ${entry}")
  endif()
endforeach()

# The simulator's page is written for someone who puts it in front of a
# host, not the source tree's developer page.
file(READ ${SIMULATOR_README} wanted_simulator_readme)
if(EXISTS ${unpacked}/${PACKAGE}/${SIMULATOR_DIR}/README-simulator.md)
  file(READ ${unpacked}/${PACKAGE}/${SIMULATOR_DIR}/README-simulator.md packed_simulator_readme)
  if(NOT packed_simulator_readme STREQUAL wanted_simulator_readme)
    string(APPEND failures "\n  the simulator's README is not its user page")
  endif()
endif()

# The archive's README is the archive's own, not the source tree's (which
# speaks of building from the sources and links docs/).
file(READ ${ARCHIVE_README} wanted_readme)
if(EXISTS ${unpacked}/${PACKAGE}/README.md)
  file(READ ${unpacked}/${PACKAGE}/README.md packed_readme)
  if(NOT packed_readme STREQUAL wanted_readme)
    string(APPEND failures "\n  README.md is not the archive's README (package/README.md)")
  endif()
endif()

# Every relative link of every packed Markdown file resolves inside the
# archive.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${unpacked}/${PACKAGE} -P ${CHECK_LINKS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  string(APPEND failures "\n  ${out}")
endif()

# The simulated device library stands in for the maker's under a real
# host, so it may need nothing but the system's own libraries: above all
# not the host stand-in, which a real host does not have.
set(packed_simulator ${unpacked}/${PACKAGE}/${simulator})
if(NOT EXISTS ${packed_simulator})
  string(APPEND failures "\n  cannot unpack the simulated device library from the archive")
elseif(WINDOWS)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${packed_simulator}
      -DSTACK_COOKIES=ON -DSYSTEM_DLLS=${PE_SYSTEM_DLLS} -P ${CHECK_PE}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n  the simulated device library imports more than the system:\n${out}")
  endif()
else()
  execute_process(COMMAND ${READELF} -d ${packed_simulator}
    RESULT_VARIABLE rc OUTPUT_VARIABLE dynamic ERROR_VARIABLE err)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[A-Za-z0-9_.+-]+\\]" needed_lines "${dynamic}")
  set(system_libraries libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libpthread.so.0
    libdl.so.2 librt.so.1 ld-linux-x86-64.so.2)
  if(NOT rc EQUAL 0 OR needed_lines STREQUAL "")
    string(APPEND failures "\n  cannot read the simulated device library's imports: ${err}")
  endif()
  foreach(line IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([A-Za-z0-9_.+-]+)\\]" "\\1" needed "${line}")
    if(NOT needed IN_LIST system_libraries)
      string(APPEND failures "\n  the simulated device library needs ${needed}")
    endif()
  endforeach()
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
    string(APPEND failures "\n  the simulated device library carries a search path")
  endif()
  message(STATUS "simulated device library needs: ${needed_lines}")
endif()

# Unpacked anywhere, the tool finds its stand-ins and the module by the
# archive's own layout (a Windows program would need Wine here).
if(NOT WINDOWS)
  execute_process(COMMAND ${unpacked}/${PACKAGE}/${programs} info
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "13\\.0\\.1")
    string(APPEND failures "\n  the unpacked tool does not run from the archive (${rc}):\n${out}")
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${archive}:${failures}")
endif()
message(STATUS "${archive}: every component in place")
