#ifndef ZOMA_PLATFORM_LINUX_CALLS_H_
#define ZOMA_PLATFORM_LINUX_CALLS_H_

// ZOMA_LINUX_CALLS is 1 where the platform code may use the calls only Linux
// has: syncfs, inotify, getdents64, renameat2 and /proc/locks. Without them
// (other systems, or a build with -DZOMA_LINUX_CALLS=OFF, which stands in for
// macOS and the BSDs on Linux) each has a portable fallback: sync, no
// directory notices, readdir, no one-step no-replace rename (the callers'
// second way), and a lock whose holder is not named.
#if defined(__linux__) && !defined(ZOMA_NO_LINUX_CALLS)
#define ZOMA_LINUX_CALLS 1
#else
#define ZOMA_LINUX_CALLS 0
#endif

#endif  // ZOMA_PLATFORM_LINUX_CALLS_H_
