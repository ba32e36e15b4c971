# Cross build for Windows x64 with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix).
#
# Alone it serves the Qt-free Windows layer (scripts/test-windows). Given the prefix that
# scripts/setup-windows prints (-DTOVIK_WINDOWS_PREFIX=... or the TOVIK_WINDOWS_PREFIX environment
# variable), it also finds the cross-built Qt, OpenSSL, libcurl, libarchive and GoogleTest there,
# with Qt's host tools (moc, rcc, uic) taken from Debian's matching Qt under /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

if(NOT TOVIK_WINDOWS_PREFIX AND DEFINED ENV{TOVIK_WINDOWS_PREFIX})
    set(TOVIK_WINDOWS_PREFIX "$ENV{TOVIK_WINDOWS_PREFIX}")
endif()
set(TOVIK_WINDOWS_PREFIX "${TOVIK_WINDOWS_PREFIX}" CACHE PATH
    "Prefix of the libraries built by scripts/setup-windows (empty: Qt-free Windows layer only)")
# try_compile projects read this file again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOVIK_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
if(TOVIK_WINDOWS_PREFIX)
    if(NOT EXISTS "${TOVIK_WINDOWS_PREFIX}/.complete")
        message(FATAL_ERROR "${TOVIK_WINDOWS_PREFIX} is not a finished scripts/setup-windows prefix")
    endif()
    list(PREPEND CMAKE_FIND_ROOT_PATH "${TOVIK_WINDOWS_PREFIX}")
    set(QT_HOST_PATH /usr CACHE PATH "Host Qt with moc, rcc and uic")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's package files")
endif()
# Test programs run under wine (scripts/wine-run): gtest_discover_tests lists their tests with it,
# and CTest starts them with it.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
