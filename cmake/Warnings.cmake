# Warnings as errors for the project's own code only.
function(hacq_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wmissing-declarations
    -Wcast-align -Wformat=2 -Werror)
endfunction()

# Everything that ends up in a Windows binary links the GCC, C++ and thread
# runtimes statically, so nothing needs a MinGW DLL at load time.
function(hacq_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++
      -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic)
  endif()
endfunction()
