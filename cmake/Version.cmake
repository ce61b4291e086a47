# The build version: what the tool's --version, the archives' names and the
# Windows version resources say, so that a build of this tree is never taken
# for the release. The interface revision (the module's answer) stays
# PROJECT_VERSION whatever this says.
#
#   13.0.1                the release itself: its tag, or the release commit
#   13.0.1+N.gHASH        N commits after the release, at commit HASH
#   13.0.1+gHASH          a history that does not reach the release (shallow)
#   13.0.1+dev            no git history at all (a copied source tree)
#
# A tag v<version> marks a release where one exists; without one, the
# commit the release was made from is written down here. A build from a
# source tree without its history can be given the version outright:
#   cmake --preset default -DHACQ_BUILD_VERSION=13.0.1

# The commit release 13.0.1 was made from (its changelog entry, "First
# release").
set(HACQ_RELEASE_COMMIT_13.0.1 6ea41d6e2bc833416e706f0b4d29d528fe52ec58)

# Sets OUT to the build version of the tree at SOURCE_DIR, whose last release
# is VERSION, made from RELEASE_COMMIT (may be empty). GIT_DIR_OUT, when
# given, receives git's folder for this tree ("" without one).
function(hacq_build_version OUT SOURCE_DIR VERSION RELEASE_COMMIT)
  set(result "${VERSION}+dev")
  set(git_dir "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE git_dir
      RESULT_VARIABLE no_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(no_git)
      set(git_dir "")
    endif()
  endif()
  if(git_dir)
    set(git ${GIT_EXECUTABLE} -C ${SOURCE_DIR})
    execute_process(COMMAND ${git} rev-parse --short=7 HEAD
      OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(failed)
      # A repository without a commit yet.
      set(head "")
    endif()
    # The release's tag first, then the commit written down for it.
    set(base "")
    execute_process(COMMAND ${git} rev-parse -q --verify "refs/tags/v${VERSION}^{commit}"
      OUTPUT_VARIABLE tagged RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND tagged)
      set(base ${tagged})
    elseif(RELEASE_COMMIT)
      execute_process(COMMAND ${git} rev-parse -q --verify "${RELEASE_COMMIT}^{commit}"
        OUTPUT_VARIABLE known RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND known)
        set(base ${known})
      endif()
    endif()
    set(after -1)
    if(head AND base)
      execute_process(COMMAND ${git} merge-base --is-ancestor ${base} HEAD
        RESULT_VARIABLE not_ancestor OUTPUT_QUIET ERROR_QUIET)
      if(NOT not_ancestor)
        execute_process(COMMAND ${git} rev-list --count ${base}..HEAD
          OUTPUT_VARIABLE after RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE
          ERROR_QUIET)
        if(failed)
          set(after -1)
        endif()
      endif()
    endif()
    if(after EQUAL 0)
      set(result "${VERSION}")
    elseif(after GREATER 0)
      set(result "${VERSION}+${after}.g${head}")
    elseif(head)
      set(result "${VERSION}+g${head}")
    endif()
  endif()
  set(${OUT} "${result}" PARENT_SCOPE)
  if(ARGC GREATER 4)
    set(${ARGV4} "${git_dir}" PARENT_SCOPE)
  endif()
endfunction()

# In a project (not when a test script includes this file for the function).
if(PROJECT_NAME AND NOT CMAKE_SCRIPT_MODE_FILE)
  if(NOT HACQ_BUILD_VERSION)
    hacq_build_version(HACQ_BUILD_VERSION ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION}
      "${HACQ_RELEASE_COMMIT_${PROJECT_VERSION}}" _hacq_git_dir)
    set(HACQ_BUILD_VERSION_FROM_GIT ON)
    # Configured again whenever HEAD moves (a commit, a checkout, a rebase)
    # or a tag is added, so the version never lags behind the tree.
    foreach(_hacq_git_file logs/HEAD HEAD packed-refs)
      if(_hacq_git_dir AND EXISTS ${_hacq_git_dir}/${_hacq_git_file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
          ${_hacq_git_dir}/${_hacq_git_file})
      endif()
    endforeach()
  endif()
  message(STATUS "Build version: ${HACQ_BUILD_VERSION}")
  # For the programs that print it; written only when it changes, so a new
  # commit rebuilds only what includes it.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/build_version.h.in
    ${CMAKE_BINARY_DIR}/generated/build_version.h @ONLY)
endif()
