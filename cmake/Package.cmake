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
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL module tool standins simulator docs archive)
# Relative install folders, so the archive unpacks into one folder of its own.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
include(CPack)
