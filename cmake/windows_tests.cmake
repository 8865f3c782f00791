# The Windows suite, run under wine: every test and helper that compiles
# there. Left out is what reaches POSIX itself (its headers) or through a
# helper that does: temporary directories on disk, starting the tool, its
# terminal and its kills, archives made with zip, mounted images, the
# collections made on disk for them, and the journaled run in memory of the
# recovery tests, which catches the tool's output through POSIX.
set(ZOMA_POSIX_ONLY_INCLUDES
  "#include <(unistd|fcntl|dirent|signal|termios|pwd|poll|spawn|pty|utmp)\\.h>"
  "#include <sys/"
  "localtime_r\\("
  "::(setenv|unsetenv)\\("
  "#include \"testing/(temp_dir|tool_run|background_run|mounted_image|archive_builder|collection|mixed_collection|driver_run|crashfs_mount|tmpfs_mount|counted_kill|captured_output|mount_guard)\\.h\""
  "#include \"recovery/journaled_run\\.h\"")
list(JOIN ZOMA_POSIX_ONLY_INCLUDES "|" ZOMA_POSIX_ONLY_PATTERN)

# Removes from the list named list_name every file whose text includes one
# of the POSIX-only headers (or localtime_r, a POSIX call of the standard
# header <ctime>).
function(zoma_without_posix list_name)
  set(kept)
  foreach(source IN LISTS ${list_name})
    file(READ ${source} text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    if(NOT text MATCHES "${ZOMA_POSIX_ONLY_PATTERN}")
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${list_name} ${kept} PARENT_SCOPE)
endfunction()
