# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.
#
# The -posix compilers are named on purpose: the default alternative has the
# win32 thread model, which lacks std::thread.
#
# STERVAN_WINDOWS_DEPS names the folder that holds the third-party pieces built
# for Windows (Qt, SQLite, GoogleTest), as scripts/windows.sh lays it out; it is
# searched before the compiler's own folder, and nothing is taken from the
# build machine's libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT STERVAN_WINDOWS_DEPS AND DEFINED ENV{STERVAN_WINDOWS_DEPS})
    set(STERVAN_WINDOWS_DEPS "$ENV{STERVAN_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STERVAN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${STERVAN_WINDOWS_DEPS} /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
