#include "fs/zoma_path.h"

#include "fs/ascii.h"
#include "fs/disk.h"
#include "fs/path_text.h"

namespace zoma {
namespace {

// Appends "/" and the first entry of a listing that matches wanted, ignoring
// letter case, to path.
class MatchFinder : public EntryVisitor {
 public:
  MatchFinder(const char* wanted, PathText& path) : wanted_(wanted), path_(path) {}

  bool visit(const char* name) override {
    if (!equalsIgnoringCase(name, wanted_)) return true;
    found_ = path_.append("/") && path_.append(name);
    return false;
  }

  bool found() const { return found_; }

 private:
  const char* wanted_;
  PathText& path_;
  bool found_ = false;
};

}  // namespace

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (foldAsciiCase(*a) != foldAsciiCase(*b)) return false;
  }
  return *a == *b;
}

bool getZOMApath(Disk& disk, PathText& outPath, const char* path) {
  outPath.clear();
  if (*path == '\0') return false;
  PathCursor cursor(path);
  if (!cursor.isValid()) return false;
  outPath.append("..");
  do {
    MatchFinder finder(cursor.current(), outPath);
    if (!disk.listDirectory(outPath.text(), finder) || !finder.found()) {
      outPath.clear();
      return false;
    }
  } while (cursor.next());
  return true;
}

}  // namespace zoma
