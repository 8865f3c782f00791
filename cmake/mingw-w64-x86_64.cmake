# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix): the posix thread variant, whose libstdc++ has
# std::thread and std::mutex. The libraries built by tools/windows-deps are
# found under ZOMA_WINDOWS_DEPS (default build/windows-deps/prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOMA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOMA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOMA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOMA_MINGW_TRIPLET}-windres)

# mingw's off_t is 32 bits unless asked otherwise, which would cut every file
# size and offset the tool handles at 2 GiB.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

if(NOT ZOMA_WINDOWS_DEPS)
  get_filename_component(ZOMA_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
endif()
set(ZOMA_WINDOWS_DEPS "${ZOMA_WINDOWS_DEPS}" CACHE PATH "Where tools/windows-deps installed the Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOMA_WINDOWS_DEPS)

# Libraries and headers only from the MinGW tree and our own build of the
# dependencies; programs (the build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZOMA_MINGW_TRIPLET} "${ZOMA_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests and the program run under wine, in a prefix of the build tree
# (never the home directory), headless, without its debug chatter.
get_filename_component(ZOMA_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZOMA_WINE_RUN}")
