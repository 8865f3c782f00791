# The Windows build (tools/windows-deps, then the windows preset): one
# zoma-update.exe that needs no DLL beside it, linked with the static
# libarchive and compressors that tools/windows-deps built.

# libstdc++, libgcc and winpthread linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# UTF-16 entry points and the Windows 7 API level (FindFirstFileExW's large
# fetch, CreateSymbolicLinkW); no min/max macros in the way of std::min.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# libarchive installs its static library under its own name; a program that
# links it must say so (LIBARCHIVE_STATIC), or its header declares DLL imports.
# Static libraries only: MinGW's platform files put the DLL import libraries
# (.dll.a) first, and the toolchain file's choice does not outlive them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
find_library(ZOMA_LIBARCHIVE_STATIC NAMES archive_static REQUIRED)
find_path(ZOMA_LIBARCHIVE_INCLUDE archive.h REQUIRED)
find_library(ZOMA_ZSTD NAMES zstd REQUIRED)
find_library(ZOMA_LZMA NAMES lzma REQUIRED)
find_library(ZOMA_BZ2 NAMES bz2 REQUIRED)
find_library(ZOMA_Z NAMES z REQUIRED)
add_library(LibArchive::LibArchive STATIC IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES
  IMPORTED_LOCATION "${ZOMA_LIBARCHIVE_STATIC}"
  INTERFACE_INCLUDE_DIRECTORIES "${ZOMA_LIBARCHIVE_INCLUDE}"
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES "${ZOMA_ZSTD};${ZOMA_LZMA};${ZOMA_BZ2};${ZOMA_Z};advapi32")
set(LibArchive_FOUND TRUE)
