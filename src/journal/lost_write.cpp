/*
 * Settles what it can by size alone, then reads block by block up to the first non-zero byte.
 */
#include "journal/lost_write.h"

#include <memory>

#include "fs/disk.h"

namespace zoma {

bool damagedByLostWrite(Disk& disk, const char* path, const LeftBehind& left) {
  FsStatus error;
  std::unique_ptr<InputFile> in = disk.openInput(path, error);
  if (!in) return false;
  FileSize size = in->size();
  if (size == 0) return true;
  if (left.kind != LeftBehind::kFile || static_cast<std::uint64_t>(size) > left.size) return false;
  char block[16384];
  for (FileSize offset = 0; offset < size;) {
    ReadCount got = in->readAt(block, sizeof block, offset);
    // A read that fails or ends early proves nothing about the rest, so the file counts as a later
    // version.
    if (got <= 0) return false;
    for (ReadCount i = 0; i < got; ++i) {
      if (block[i] != 0) return false;
    }
    offset += got;
  }
  return true;
}

}  // namespace zoma
