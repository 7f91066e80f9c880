# Q8.exe, its companion tools and the end-to-end tests, as Windows programs:
# 32-bit (what ships), or x86-64 to prove the same sources where Wine runs only
# 64-bit programs. Everything links statically so that only Windows' own DLLs
# are imported.
enable_language(RC)
enable_testing()

# A Windows preset names the pointer size it needs: from the wrong MSYS2 shell
# it would quietly build the other architecture.
set(Q8_POINTER_SIZE "" CACHE STRING "The pointer size the compiler must have, if any (4 or 8)")
message(STATUS "Compiler: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} "
               "(${CMAKE_SIZEOF_VOID_P}-byte pointers); CMake ${CMAKE_VERSION}")
if(Q8_POINTER_SIZE AND NOT Q8_POINTER_SIZE EQUAL CMAKE_SIZEOF_VOID_P)
  message(FATAL_ERROR "this preset needs a compiler with ${Q8_POINTER_SIZE}-byte pointers, and "
                      "${CMAKE_CXX_COMPILER} has ${CMAKE_SIZEOF_VOID_P}: run it from the MSYS2 shell "
                      "TESTING.md names for it")
endif()

add_compile_definitions(__USE_MINGW_ANSI_STDIO=0 WIN32_LEAN_AND_MEAN)
add_compile_options(-Wall -Wextra -ffunction-sections -fdata-sections)
add_link_options(-static -Wl,--gc-sections -Wl,--no-insert-timestamp)

# The architecture, by the name the end-to-end runner knows it (win32, win64),
# and Q8.exe's entry symbol as it decorates it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(Q8_ARCH win32)
  set(Q8_ENTRY _Q8Startup@0)
else()
  set(Q8_ARCH win64)
  set(Q8_ENTRY Q8Startup)
endif()
# The version block every shipped program's resource script includes.
set(version_block ${root}/resources/version_block.rc
                  ${root}/resources/version.h)
