#ifndef ZOMA_PLATFORM_WIN32_PENDING_SYNC_H_
#define ZOMA_PLATFORM_WIN32_PENDING_SYNC_H_

// What the Windows disk still has to store on the device at its next
// syncFileSystem. Windows has no call that stores a whole file system for a
// process without administrator rights (FlushFileBuffers of a volume needs
// them), so the disk stores what it changed itself: every file it wrote,
// kept open from its finish to the next sync and then flushed, and every
// directory whose names it changed. On NTFS a flush also forces the volume's
// log, which holds every rename, creation and removal made before it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "fs/disk.h"

namespace zoma {

class PendingSync {
 public:
  // How many written files stay open for the next sync; beyond it the oldest
  // is flushed at once (durable, only sooner).
  static constexpr std::size_t kMostOpen = 512;

  PendingSync() = default;
  ~PendingSync();
  PendingSync(const PendingSync&) = delete;
  PendingSync& operator=(const PendingSync&) = delete;

  // Takes over the open handle of a file written to its end.
  void addFile(void* handle);
  // Flushes and closes the kept handle of the file that path names, if any:
  // Windows cannot replace or delete a file while a handle of it is open.
  void releaseFile(const std::wstring& path);
  // Notes that names of the directory were made, renamed or removed.
  void touchDirectory(std::wstring directory);
  // Notes the directory that holds path.
  void touchParentOf(const std::wstring& path);

  // Flushes every kept file and touched directory and forgets them; the first
  // failure since the last call (flushes made early included), kNone without.
  FsError flushAll();
  // Flushes the one directory (and forgets it); kNone where the file system
  // cannot flush a directory (FAT, exFAT, network drives).
  static FsError flushDirectory(const std::wstring& directory);

 private:
  struct Kept {
    void* handle;
    std::uint64_t volume;
    std::uint64_t index;
  };
  void flushAndClose(const Kept& kept);

  std::deque<Kept> files_;
  std::set<std::wstring> directories_;
  FsError firstError_ = FsError::kNone;
};

}  // namespace zoma

#endif  // ZOMA_PLATFORM_WIN32_PENDING_SYNC_H_
