# Every compile goes through ccache when it is installed, so that a second
# run of a leg, or of the whole test command, rebuilds only what changed. An
# empty cache costs nothing but the misses; a launcher given on the command
# line or in the environment is left as it is.
option(HACQ_USE_CCACHE "Compile through ccache when it is installed" ON)
if(HACQ_USE_CCACHE)
  find_program(HACQ_CCACHE_PROGRAM ccache)
  if(HACQ_CCACHE_PROGRAM)
    foreach(lang C CXX)
      if(NOT CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${HACQ_CCACHE_PROGRAM})
      endif()
    endforeach()
  endif()
endif()
