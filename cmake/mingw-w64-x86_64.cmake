# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads, so std::thread works).
# SNIPVAULT_WINDOWS_PREFIX names the folder of the cross-built dependencies, when there is one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{SNIPVAULT_WINDOWS_PREFIX} AND NOT SNIPVAULT_WINDOWS_PREFIX)
  set(SNIPVAULT_WINDOWS_PREFIX "$ENV{SNIPVAULT_WINDOWS_PREFIX}")
endif()
if(SNIPVAULT_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${SNIPVAULT_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${SNIPVAULT_WINDOWS_PREFIX}")
endif()
# Debian's cross wrapper leaves the build machine's .pc files out; the prefix's come in
# through CMAKE_PREFIX_PATH.
set(PKG_CONFIG_EXECUTABLE x86_64-w64-mingw32-pkg-config CACHE FILEPATH "pkg-config for the target")
# Programs (moc, rcc, ...) are the build machine's; libraries and headers the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
