# Cross-build for Windows x64 with Debian's mingw-w64 (POSIX thread model, so
# std::thread and std::mutex work). Test programs run under Wine, see
# cmake/Wine.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HACQ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HACQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HACQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HACQ_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HACQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
