# Release archives: a ZIP for Windows x64 (from the mingw preset) and a
# .tar.gz for Linux x86-64, each holding every component in one tree.
#
#   cmake --build --preset default --target package
set(CPACK_PACKAGE_NAME hAcqKyvant)
set(CPACK_PACKAGE_VENDOR "hAcqKyvant developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Image-acquisition interface module for time-of-flight 3D cameras")
# The build version (cmake/Version.cmake): an archive of any tree but the
# release says so in its name.
set(CPACK_PACKAGE_VERSION ${HACQ_BUILD_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-x86_64)
endif()
set(HACQ_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${HACQ_PACKAGE_FILE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# Two archives: the release, every component in one tree, and beside it
# the debug information of its binaries (NAME-debug), which unpacks over
# the release tree into the .debug folders a debugger searches.
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
# The tool component holds the stand-ins it runs on (the standins
# component's files): packing both would put every stand-in in twice.
set(CPACK_COMPONENTS_ALL module tool simulator docs archive debug)
foreach(_hacq_component MODULE TOOL SIMULATOR DOCS ARCHIVE)
  set(CPACK_COMPONENT_${_hacq_component}_GROUP release)
endforeach()
set(CPACK_COMPONENT_DEBUG_GROUP debug)
set(CPACK_ARCHIVE_RELEASE_FILE_NAME ${HACQ_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${HACQ_PACKAGE_FILE_NAME}-debug)
# Relative install folders, so the archive unpacks into one folder of its own.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
include(CPack)
