# Windows: every shipped binary carries this project's version resource
# (file description, product name, version, licence), and the programs an
# application manifest (UTF-8 code page, long paths). The numeric version
# is the release's; the texts give the build version (cmake/Version.cmake),
# which tells a build of the tree from the release.
#
#   hacq_version_resource(<target> "<file description>")
if(NOT WIN32)
  function(hacq_version_resource)
  endfunction()
  return()
endif()
enable_language(RC)

function(hacq_version_resource target description)
  if(DEFINED HACQ_BUILD_VERSION AND NOT HACQ_BUILD_VERSION STREQUAL "")
    set(HACQ_RC_VERSION ${HACQ_BUILD_VERSION})
  else()
    set(HACQ_RC_VERSION ${PROJECT_VERSION})
  endif()
  set(HACQ_RC_NUMBERS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(HACQ_RC_DOTTED
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(HACQ_RC_COMPANY "hAcqKyvant developers")
  set(HACQ_RC_PRODUCT "hAcqKyvant")
  set(HACQ_RC_LICENCE "Apache License 2.0")
  set(HACQ_RC_DESCRIPTION "${description}")
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(HACQ_RC_INTERNAL ${name})
  set(dir ${CMAKE_BINARY_DIR}/generated/resources)
  if(type STREQUAL "EXECUTABLE")
    set(HACQ_RC_FILETYPE VFT_APP)
    set(HACQ_RC_FILE ${name}.exe)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/app.manifest.in ${dir}/${target}.manifest @ONLY)
    # 1 24: the manifest the loader reads for a program.
    set(HACQ_RC_MANIFEST "1 24 \"${dir}/${target}.manifest\"")
  else()
    set(HACQ_RC_FILETYPE VFT_DLL)
    set(HACQ_RC_FILE ${name}.dll)
    set(HACQ_RC_MANIFEST "")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  if(type STREQUAL "EXECUTABLE")
    set_source_files_properties(${dir}/${target}.rc PROPERTIES
      OBJECT_DEPENDS ${dir}/${target}.manifest)
  endif()
endfunction()
