# Cross build for 64-bit Windows with Debian's mingw-w64: the -posix
# compilers (the win32 thread model has no std::thread), fully static
# executables, and Wine as the emulator that runs tests and their discovery
# (through a script that tells, of a failed program, all Wine said).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10)
set(TAVIK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVIK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TAVIK_MINGW_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${TAVIK_MINGW_TRIPLE}-gcc-ranlib-posix)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVIK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
get_filename_component(TAVIK_WINE_RUN_CASE ${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine/run-case.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIK_WINE_RUN_CASE})
