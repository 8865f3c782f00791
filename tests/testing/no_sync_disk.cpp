#include "testing/no_sync_disk.h"

#include <utility>

namespace zoma::testing {
namespace {

// A file whose sync() succeeds without asking the system.
class NoSyncFile : public OutputFile {
 public:
  explicit NoSyncFile(std::unique_ptr<OutputFile> inner) : inner_(std::move(inner)) {}
  using OutputFile::write;
  bool write(const Block* blocks, int count) override { return inner_->write(blocks, count); }
  void takeOwnerAndMode(const EntryStatus& like) override { inner_->takeOwnerAndMode(like); }
  bool sync() override { return true; }
  bool finish() override { return inner_->finish(); }
  FsStatus error() const override { return inner_->error(); }

 private:
  std::unique_ptr<OutputFile> inner_;
};

std::unique_ptr<OutputFile> wrapped(std::unique_ptr<OutputFile> file) {
  if (!file) return file;
  return std::make_unique<NoSyncFile>(std::move(file));
}

}  // namespace

std::unique_ptr<OutputFile> NoSyncDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  return wrapped(inner().createFile(path, mode, exclusive, error));
}

std::unique_ptr<OutputFile> NoSyncDisk::openToAppend(const char* path, FileSize keep, FsStatus& error) {
  return wrapped(inner().openToAppend(path, keep, error));
}

}  // namespace zoma::testing
