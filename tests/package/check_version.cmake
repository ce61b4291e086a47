# The build version (cmake/Version.cmake) on scratch histories, one case
# each: no history, the release commit, commits after it, a tag, a history
# without the release. Then this tree's own: the recorded release commit is
# the one that wrote the release's changelog entry, and the tool says the
# version the build was configured with.
#
#   cmake -DWORK=<scratch folder> -DSOURCE_DIR=... -DVERSION=13.0.1
#         -DEXPECTED=<the build's HACQ_BUILD_VERSION> -DPACKAGE=<archive name>
#         -DTOOL=<kyvant or "">
#         -DFROM_GIT=<ON unless the version was given> [-DEMULATOR=wine]
#         -P check_version.cmake
cmake_policy(VERSION 3.25)
include(${SOURCE_DIR}/cmake/Version.cmake)
find_package(Git REQUIRED)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/plain ${WORK}/repo)
# The scratch folders sit inside the build tree, itself inside a clone: git
# must not walk up into it.
set(ENV{GIT_CEILING_DIRECTORIES} ${WORK})

function(git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${WORK}/repo -c user.name=test
    -c user.email=test@example.invalid -c commit.gpgsign=false -c tag.gpgsign=false ${ARGN}
    OUTPUT_VARIABLE out RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "git ${ARGN} failed")
  endif()
  set(git_out "${out}" PARENT_SCOPE)
endfunction()

function(expect dir release want)
  hacq_build_version(got ${dir} ${VERSION} "${release}")
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${dir} with release commit '${release}': ${got}, expected ${want}")
  endif()
endfunction()

expect(${WORK}/plain "" "${VERSION}+dev")

git(init -q)
expect(${WORK}/repo "" "${VERSION}+dev")
git(commit -q --allow-empty -m first)
git(rev-parse HEAD)
set(first ${git_out})
git(rev-parse --short=7 HEAD)
expect(${WORK}/repo "" "${VERSION}+g${git_out}")
expect(${WORK}/repo ${first} "${VERSION}")
git(commit -q --allow-empty -m second)
git(rev-parse HEAD)
set(second ${git_out})
git(commit -q --allow-empty -m third)
git(rev-parse --short=7 HEAD)
set(third ${git_out})
expect(${WORK}/repo ${first} "${VERSION}+2.g${third}")
# A commit this history does not hold counts as none recorded.
expect(${WORK}/repo 0123456789abcdef0123456789abcdef01234567 "${VERSION}+g${third}")
# The release's tag comes before the recorded commit; a tag of another
# version is not the release.
git(tag v0.0.1 ${first})
expect(${WORK}/repo "" "${VERSION}+g${third}")
git(tag -a -m release v${VERSION} ${second})
expect(${WORK}/repo ${first} "${VERSION}+1.g${third}")
git(checkout -q v${VERSION})
expect(${WORK}/repo ${first} "${VERSION}")
# A branch that does not descend from the release.
git(checkout -q --orphan other)
git(commit -q --allow-empty -m other)
git(rev-parse --short=7 HEAD)
expect(${WORK}/repo ${first} "${VERSION}+g${git_out}")

# This tree: the recorded commit, where the history holds it, wrote the
# release's changelog entry, with nothing unreleased yet.
unset(ENV{GIT_CEILING_DIRECTORIES})
set(recorded "${HACQ_RELEASE_COMMIT_${VERSION}}")
if(NOT recorded)
  message(SEND_ERROR "cmake/Version.cmake records no commit for release ${VERSION}")
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} cat-file -e "${recorded}^{commit}"
  RESULT_VARIABLE absent OUTPUT_QUIET ERROR_QUIET)
if(NOT absent)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} show ${recorded}:CHANGELOG.md
    OUTPUT_VARIABLE log_at ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} diff-tree --no-commit-id
    --name-only -r ${recorded} OUTPUT_VARIABLE changed ERROR_QUIET)
  string(REGEX MATCH "\n## ${VERSION} \\(" at_release "${log_at}")
  string(FIND "${log_at}" "## Unreleased" unreleased)
  string(REGEX MATCH "(^|\n)CHANGELOG\\.md\n" wrote_log "${changed}")
  if(NOT at_release OR NOT unreleased EQUAL -1 OR NOT wrote_log)
    message(SEND_ERROR "${recorded} is not the commit that wrote release ${VERSION}'s"
      " changelog entry")
  endif()
  hacq_build_version(tree ${SOURCE_DIR} ${VERSION} ${recorded})
  if(FROM_GIT AND NOT tree STREQUAL EXPECTED)
    message(SEND_ERROR "the tree is at ${tree}, the build was configured at ${EXPECTED}:"
      " build again (cmake --build) before testing")
  endif()
endif()

# The archives are named by it.
string(FIND "${PACKAGE}" "hAcqKyvant-${EXPECTED}-" named)
if(NOT named EQUAL 0)
  message(SEND_ERROR "the archive ${PACKAGE} is not named by the build version ${EXPECTED}")
endif()

if(TOOL)
  execute_process(COMMAND ${EMULATOR} ${TOOL} --version OUTPUT_VARIABLE said
    RESULT_VARIABLE failed)
  string(REPLACE "\r" "" said "${said}")
  if(failed OR NOT said STREQUAL "kyvant ${EXPECTED}\n")
    message(SEND_ERROR "kyvant --version said '${said}', expected 'kyvant ${EXPECTED}'")
  endif()
endif()
