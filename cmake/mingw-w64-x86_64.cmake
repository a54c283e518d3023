# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs the
# resulting test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
# The posix thread model gives the full <thread> and <mutex> of C++17.
find_program(CMAKE_C_COMPILER NAMES ${_mingw}-gcc-posix ${_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_mingw}-g++-posix ${_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_mingw}-windres REQUIRED)

# Appended, not set: a user's own -DCMAKE_FIND_ROOT_PATH (such as the prefix
# of a cross-built FLTK) stays searched. CMake reads this file more than
# once, hence the check (list(FIND), as projects with old policies such as
# FLTK's read this file too).
list(FIND CMAKE_FIND_ROOT_PATH /usr/${_mingw} _mingw_root_index)
if(_mingw_root_index EQUAL -1)
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the compiler's runtime in, so a built program runs on its own: under
# Wine without the mingw DLLs on its path, and on a Windows machine as a
# single quorbit.exe beside zarnbatch.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the tests; WINEPREFIX and WINEDEBUG come from the environment.
find_program(QUORBIT_WINE NAMES wine)
if(QUORBIT_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORBIT_WINE})
endif()
