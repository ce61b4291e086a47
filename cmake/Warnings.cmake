# Warnings as errors for the project's own code only.
function(hacq_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wmissing-declarations
    -Wcast-align -Wformat=2 -Werror)
endfunction()

# Everything that ends up in a Windows binary links the GCC, C++ and thread
# runtimes statically, so nothing needs a MinGW DLL at load time. The thread
# library is linked whole, but without its own version resource ("POSIX
# WinThreads for Windows"), which would otherwise be the binary's: a copy
# of the archive without that member, made once per build folder.
if(WIN32)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread.a
    OUTPUT_VARIABLE _hacq_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${_hacq_winpthread}")
    message(FATAL_ERROR "libwinpthread.a not found by ${CMAKE_CXX_COMPILER}")
  endif()
  set(HACQ_WINPTHREAD ${CMAKE_BINARY_DIR}/generated/winpthread/libwinpthread.a)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/winpthread)
  file(COPY_FILE ${_hacq_winpthread} ${HACQ_WINPTHREAD} ONLY_IF_DIFFERENT)
  execute_process(COMMAND ${CMAKE_AR} t ${HACQ_WINPTHREAD} OUTPUT_VARIABLE _hacq_members)
  if(_hacq_members MATCHES "(^|\n)version\.o(\n|$)")
    execute_process(COMMAND ${CMAKE_AR} d ${HACQ_WINPTHREAD} version.o RESULT_VARIABLE _hacq_rc)
    if(NOT _hacq_rc EQUAL 0)
      message(FATAL_ERROR "cannot take version.o out of ${HACQ_WINPTHREAD}")
    endif()
  endif()
endif()

function(hacq_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++
      -Wl,-Bstatic,--whole-archive ${HACQ_WINPTHREAD} -Wl,--no-whole-archive,-Bdynamic)
    # The stack canary and its failure (platform/stack_guard.c).
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:hacq_stack_guard>)
  endif()
endfunction()
