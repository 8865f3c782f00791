#ifndef ZOMA_PLATFORM_SYSTEM_WATCH_H_
#define ZOMA_PLATFORM_SYSTEM_WATCH_H_

#include <memory>

#include "fs/cache/directory_watch.h"

namespace zoma {

// The system's notices of changes to directories (Linux: inotify, in
// platform/posix/inotify_watch.h); where the system has none, a watch whose
// every add gives -1, so that nothing is trusted on its word.
std::unique_ptr<DirectoryWatch> newSystemWatch();

}  // namespace zoma

#endif  // ZOMA_PLATFORM_SYSTEM_WATCH_H_
