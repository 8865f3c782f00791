// MemDisk's open files: reading a copy of the bytes of the moment, and writing
// to the inode, both through the disk's faults.
#include <cstring>

#include "testing/mem_disk.h"

namespace zoma::testing {

// Reading and writing of open MemDisk files. An open asks for a planted fault first, then locates
// the path, and hands out either an Input with its own copy of bytes and status, which later
// writes do not alter, or an Output that holds an inode number. Both keep a reference to the disk,
// so it must outlive them. Writes touch the current bytes alone; what a crash keeps changes when
// sync passes the inode to storeFile. Each change is reported through changed() last, so that a
// hook finds it complete.
class MemDisk::Input : public InputFile {
 public:
  Input(MemDisk& disk, std::string path, std::string bytes, const EntryStatus& status)
      : disk_(disk), path_(std::move(path)), bytes_(std::move(bytes)), status_(status) {}

  FileSize size() const override { return static_cast<FileSize>(bytes_.size()); }

  // An offset at or past the end reads 0 bytes, and a longer count is cut to what is left: of 5
  // bytes, a read of 4 at offset 3 copies 2. The fault comes first, so it gives -1 even at the
  // end.
  ReadCount readAt(void* into, std::size_t count, FileSize offset) override {
    if (!disk_.unrecordedFault("readAt", path_.c_str()).ok()) return -1;
    if (static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
    std::size_t n = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<ReadCount>(n);
  }

  bool entryStatus(EntryStatus& status) const override {
    if (!disk_.traits_.identities) return false;
    status = status_;
    return true;
  }

 private:
  MemDisk& disk_;
  std::string path_;
  std::string bytes_;
  EntryStatus status_;
};

// Writes go to the inode, not to a name: a file renamed or removed while open
// still takes them, as on a POSIX file system.
class MemDisk::Output : public OutputFile {
 public:
  Output(MemDisk& disk, FileIndex inode, std::string path) : disk_(disk), inode_(inode), path_(std::move(path)) {}

  // Stops at the first block that fails, as a short write does; the blocks
  // before it stay written.
  bool write(const Block* blocks, int count) override {
    Inode& file = disk_.inodes_.at(inode_);
    FsStatus error;
    int written = 0;
    for (; written < count; ++written) {
      // Asked once per block, so a fault planted on the second "write" hits the second block. A
      // faulted block takes no space.
      error = disk_.fault("write", path_.c_str());
      if (error.ok() && !disk_.takeSpace(blocks[written].size)) error = FsStatus(FsError::kNoSpace, path_);
      if (!error.ok()) break;
      file.bytes.append(static_cast<const char*>(blocks[written].data), blocks[written].size);
    }
    if (!error.ok()) fail(error);
    // A write that fails on its first block leaves times and change count alone; a successful
    // write of no blocks still counts as a change.
    if (error.ok() || written > 0) {
      disk_.stamp(file);
      disk_.changed();
    }
    return error.ok();
  }

  void takeOwnerAndMode(const EntryStatus& like) override {
    if (!disk_.traits_.permissionBits) return;
    Inode& file = disk_.inodes_.at(inode_);
    file.permissions = like.permissions & 07777;
    file.changed = disk_.now();
    disk_.changed();
  }

  bool sync() override {
    if (FsStatus error = disk_.fault("sync", path_.c_str()); !error.ok()) {
      fail(error);
      return false;
    }
    disk_.storeFile(disk_.inodes_.at(inode_));
    return true;
  }

  bool finish() override {
    if (FsStatus error = disk_.fault("finish", path_.c_str()); !error.ok()) fail(error);
    // An error left by an earlier write or sync fails the finish too, and then no change is
    // reported.
    if (!error_.ok()) return false;
    disk_.changed();
    return true;
  }

  FsStatus error() const override { return error_; }

 private:
  void fail(const FsStatus& error) {
    // The first error stays, even when a later call succeeds.
    if (error_.ok()) error_ = error;
  }

  MemDisk& disk_;
  FileIndex inode_;
  std::string path_;
  FsStatus error_;
};

std::unique_ptr<InputFile> MemDisk::openInput(const char* path, FsStatus& error) {
  if (!(error = fault("openInput", path)).ok()) return nullptr;
  Place place = locate(path);
  if (place.inode == 0 || isDirectory(place.inode)) {
    error = FsStatus(FsError::kNotFound, path);
    return nullptr;
  }
  return std::make_unique<Input>(*this, path, inodes_.at(place.inode).bytes, statusOf(place.inode));
}

std::unique_ptr<OutputFile> MemDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  if (!(error = fault("createFile", path)).ok()) return nullptr;
  Place place = locate(path);
  if (place.inode != 0 && (exclusive || isDirectory(place.inode))) {
    error = FsStatus(isDirectory(place.inode) ? FsError::kIo : FsError::kExists, path);
    return nullptr;
  }
  if (place.inode == 0) {
    if (!isDirectory(place.parent)) {
      error = FsStatus(FsError::kNotFound, path);
      return nullptr;
    }
    // The creation mask is 022.
    place.inode = makeInode(false, traits_.permissionBits ? (mode & 0755) : 0777);
    addEntry(place.parent, place.name, place.inode);
  }
  // An existing file keeps its inode, so its other hard links are emptied with it. The durable
  // bytes are not touched here: a crash before a sync brings the old contents back.
  inodes_.at(place.inode).bytes.clear();
  return opened(place.inode, path, error);
}

std::unique_ptr<OutputFile> MemDisk::openToAppend(const char* path, FileSize keep, FsStatus& error) {
  if (!(error = fault("openToAppend", path)).ok()) return nullptr;
  Place place = locate(path);
  // The valid range of keep is 0 to the current size, so the resize below can only shorten the
  // file.
  if (place.inode == 0 || isDirectory(place.inode) || keep < 0 ||
      inodes_.at(place.inode).bytes.size() < static_cast<std::size_t>(keep)) {
    error = FsStatus(place.inode == 0 ? FsError::kNotFound : FsError::kIo, path);
    return nullptr;
  }
  inodes_.at(place.inode).bytes.resize(static_cast<std::size_t>(keep));
  return opened(place.inode, path, error);
}

std::unique_ptr<OutputFile> MemDisk::opened(FileIndex file, const char* path, FsStatus& error) {
  stamp(inodes_.at(file));
  error = FsStatus();
  changed();
  return std::make_unique<Output>(*this, file, path);
}

}  // namespace zoma::testing
