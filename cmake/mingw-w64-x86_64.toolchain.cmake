# Cross-builds 64-bit Windows programs with MinGW-w64 (its POSIX-threads
# variant; on Debian and Ubuntu: apt-get install g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Every program built here, tests included, holds its C and C++ runtime, so
# that it runs on any Windows, and under Wine, without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and packages come from the Windows target's own tree, never from
# the host's; programs that run during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where Wine is found, the tests run under it, here and in CTest
# (on Debian and Ubuntu: apt-get install wine64).
find_program(DEMOS_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(DEMOS_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${DEMOS_WINE}")
endif()
