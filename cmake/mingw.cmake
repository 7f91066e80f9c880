# Cross-compiles for Windows with Debian's MinGW-w64 (posix thread model), for
# the processor Q8_MINGW: i686, which ships (the default), or x86_64, the same
# sources for hosts whose Wine runs only 64-bit programs. Windows test
# programs run under Wine of the same architecture on the build machine.
set(Q8_MINGW i686 CACHE STRING "The MinGW-w64 processor: i686 or x86_64")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES Q8_MINGW)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${Q8_MINGW})
set(CMAKE_C_COMPILER ${Q8_MINGW}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${Q8_MINGW}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${Q8_MINGW}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${Q8_MINGW}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
if(Q8_MINGW STREQUAL x86_64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
