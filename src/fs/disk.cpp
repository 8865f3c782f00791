/*
 * Finds a directory entry in any letter case by walking the listing up to the first match, and
 * reads a file whole into a string, both through the Disk interface alone.
 */
#include "fs/disk.h"

#include <utility>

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
    // When append fails, the listing still stops and findEntry returns false; later matches are
    // not tried.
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

bool readWholeFile(Disk& disk, const char* path, std::string& bytes, FileSize mostBytes, FsStatus* error) {
  FsStatus why;
  std::unique_ptr<InputFile> in = disk.openInput(path, why);
  // Checked before the resize, so a file over the limit leaves bytes untouched.
  if (in && in->size() > mostBytes) why = FsStatus(FsError::kNoSpace, path);
  if (why.ok()) {
    bytes.resize(static_cast<std::size_t>(in->size()));
    // A file that shrank since it was opened, say from 100 bytes to 60, reads short and fails with
    // kIo; bytes then keeps its size of 100.
    if (in->readAt(bytes.data(), bytes.size(), 0) != static_cast<ReadCount>(bytes.size())) why = FsStatus(FsError::kIo, path);
  }
  bool done = why.ok();
  if (error != nullptr) *error = std::move(why);
  return done;
}

bool Disk::findEntry(const char* directory, const char* name, PathText& found) {
  found.clear();
  MatchFinder finder(name, found);
  return listDirectory(directory, finder) && finder.matched();
}

}  // namespace zoma
