# Cross-builds the Windows console programs with Debian's mingw-w64 (the -posix flavour, whose
# libstdc++ has std::thread and friends):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Everything is linked statically, so each .exe runs alone without the compiler's DLLs beside
# it. With wine installed, the test programs run through it (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARON_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target prefix of the mingw-w64 tools")
set(CMAKE_C_COMPILER ${TESSARON_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARON_MINGW_PREFIX}-g++-posix)
find_program(TESSARON_WINDRES NAMES ${TESSARON_MINGW_PREFIX}-windres)
if(TESSARON_WINDRES)
  set(CMAKE_RC_COMPILER ${TESSARON_WINDRES})
endif()

# Libraries and headers of the target only; programs (wine, gzip, groff) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under wine. WINEDEBUG=-all keeps wine's own messages off the tests' standard
# error; WINEPREFIX, when set in the environment, is passed on as it is.
find_program(TESSARON_WINE NAMES wine wine64)
if(TESSARON_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${TESSARON_WINE})
endif()
