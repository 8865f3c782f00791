#include "journal/file_hash.h"

#include <memory>
#include <string_view>

#include "fs/disk.h"

namespace zoma {

bool hashContents(InputFile& in, std::uint64_t& size, std::uint64_t& hash) {
  size = 0;
  hash = kFnvStart;
  char block[16384];
  for (;;) {
    ReadCount got = in.readAt(block, sizeof block, static_cast<FileSize>(size));
    if (got == 0) return true;
    if (got < 0) return false;
    hash = fnv64(std::string_view(block, static_cast<std::size_t>(got)), hash);
    size += static_cast<std::uint64_t>(got);
  }
}

LeftBehind contentsOf(Disk& disk, const char* path) {
  LeftBehind left;
  FsStatus error;
  std::unique_ptr<InputFile> in = disk.openInput(path, error);
  if (in && hashContents(*in, left.size, left.hash)) left.kind = LeftBehind::kFile;
  return left;
}

bool holds(Disk& disk, const char* path, const LeftBehind& left) {
  if (left.kind != LeftBehind::kFile || disk.status(path, false).kind != EntryKind::kRegular) return false;
  // The bytes decide, not the size a status query tells: FUSE drivers of FAT
  // may still tell the size of the file a rename just replaced.
  LeftBehind now = contentsOf(disk, path);
  return now.kind == LeftBehind::kFile && now.size == left.size && now.hash == left.hash;
}

}  // namespace zoma
