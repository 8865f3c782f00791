#ifndef ZOMA_TESTS_TOOLS_CRASHFS_HELD_FILES_H_
#define ZOMA_TESTS_TOOLS_CRASHFS_HELD_FILES_H_

#include <sys/types.h>

#include <map>
#include <string>

namespace crashfs {

// The contents of files written since their last fsync, kept in memory by the
// backing file's inode number (so that they follow renames and hard links), as
// a drive's cache holds what it has not stored yet. A file that is not held
// reads from the backing file, which is what the device holds.
class HeldFiles {
 public:
  // The held contents of ino; null when the backing file is current.
  std::string* find(ino_t ino);
  // The held contents of ino, read from the backing file fd when ino was not
  // held yet; null (errno set) when fd cannot be read.
  std::string* hold(ino_t ino, int fd);
  // fsync: writes the held contents of ino to fd, cuts fd to their length and
  // syncs it; then ino is no longer held. 0 or an errno value.
  int store(ino_t ino, int fd);
  // The last name of ino went away: nothing of it can be read again.
  void forget(ino_t ino) { held_.erase(ino); }
  // The power cut: what was not stored is gone.
  void dropAll() { held_.clear(); }

 private:
  std::map<ino_t, std::string> held_;
};

}  // namespace crashfs

#endif  // ZOMA_TESTS_TOOLS_CRASHFS_HELD_FILES_H_
