#include "fs/disk.h"

#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"

namespace zoma {
namespace {

// Copies the first entry of a listing that matches wanted, ignoring letter
// case, into found, and stops the listing there.
class MatchFinder : public EntryVisitor {
 public:
  MatchFinder(const char* wanted, PathText& found) : wanted_(wanted), found_(found) {}

  bool visit(const char* name) override {
    if (!equalsIgnoringCase(name, wanted_)) return true;
    matched_ = found_.append(name);
    return false;
  }

  bool matched() const { return matched_; }

 private:
  const char* wanted_;
  PathText& found_;
  bool matched_ = false;
};

}  // namespace

bool readWholeFile(Disk& disk, const char* path, std::string& bytes, FileSize mostBytes, FsError* error) {
  FsError opened;
  std::unique_ptr<InputFile> in = disk.openInput(path, opened);
  FsError why = !in ? opened : in->size() > mostBytes ? FsError::kNoSpace : FsError::kNone;
  if (why == FsError::kNone) {
    bytes.resize(static_cast<std::size_t>(in->size()));
    if (in->readAt(bytes.data(), bytes.size(), 0) != static_cast<ReadCount>(bytes.size())) why = FsError::kIo;
  }
  if (error != nullptr) *error = why;
  return why == FsError::kNone;
}

bool Disk::findEntry(const char* directory, const char* name, PathText& found) {
  found.clear();
  MatchFinder finder(name, found);
  return listDirectory(directory, finder) && finder.matched();
}

const char* describeFsError(FsError error) {
  switch (error) {
    case FsError::kNone: return "no error";
    case FsError::kNotFound: return "not found";
    case FsError::kExists: return "it already exists";
    case FsError::kNotSupported: return "the file system does not support it";
    case FsError::kNoSpace: return "the drive is full";
    case FsError::kDenied: return "permission denied";
    case FsError::kNotEmpty: return "the directory is not empty";
    default: return "input/output error";
  }
}

}  // namespace zoma
