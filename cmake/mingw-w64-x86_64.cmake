# Cross-building for 64-bit Windows with Debian's MinGW-w64 toolchain. The
# posix variant of the compilers: std::thread and std::mutex need its
# winpthreads runtime (the win32 variant has no C++11 threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RFLINK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RFLINK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RFLINK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RFLINK_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${RFLINK_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${RFLINK_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries and headers from the target's tree; programs (moc, rcc, qsb) from
# the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${RFLINK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
