# Cross-building the finder for 64-bit Windows with Debian's mingw-w64
# (packages g++-mingw-w64-x86-64 and mingw-w64-x86-64-dev):
#
#   cmake -S . -B /tmp/win-build -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUARVEX_BUILD_WINDOW=OFF
#
# The posix threading variant of the compiler is the one whose libstdc++ has
# std::thread and std::mutex (GCC 12's win32 variant has neither).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARVEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARVEX_MINGW_TRIPLE}-windres)

# Only the target's own headers and libraries; the build host's /usr/include
# stays out (the header-only libraries the tools use are exposed one by one,
# see tools/CMakeLists.txt).
set(CMAKE_FIND_ROOT_PATH /usr/${QUARVEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: no libstdc++, libgcc or winpthread DLL to carry
# beside each .exe (or to put on Wine's path).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and tools run under Wine from the build host.
find_program(QUARVEX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUARVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARVEX_WINE})
endif()
