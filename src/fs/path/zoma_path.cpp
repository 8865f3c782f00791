/*
 * Finds the stored spelling of a path written in any ASCII letter case, and checks what a name
 * about to be used already holds. Both go through Disk::findEntry, which searches one directory's
 * listing at a time.
 */
#include "fs/path/zoma_path.h"

#include <cstring>

#include "fs/path/ascii.h"
#include "fs/disk.h"
#include "fs/path/path_text.h"

namespace zoma {
namespace {

// False for the names that Disk::listDirectory never yields: "", "." and "..".
bool isListedName(const char* name) {
  return *name != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (foldAsciiCase(*a) != foldAsciiCase(*b)) return false;
  }
  // At least one string has ended here, so the bytes are equal only when both have: "ab" and "abc"
  // differ.
  return *a == *b;
}

bool getZOMApath(Disk& disk, PathText& outPath, const char* path) {
  outPath.clear();
  if (*path == '\0') return false;
  PathCursor cursor(path);
  if (!cursor.isValid()) return false;
  if (!outPath.append("..")) return false;
  PathText name;
  do {
    // outPath is both the result so far and the directory searched next, so each stored name must
    // be appended before the cursor moves.
    if (!disk.findEntry(outPath.text(), cursor.current(), name) || !outPath.append("/") ||
        !outPath.append(name.text())) {
      outPath.clear();
      return false;
    }
  } while (cursor.next());
  return true;
}

EntryStatus statusOfWrittenName(Disk& disk, const char* path) {
  EntryStatus status = disk.status(path, false);
  const char* name = lastPathComponent(path);
  if (status.kind == EntryKind::kMissing || name == path || !isListedName(name)) return status;
  PathText directory, found;
  // The length leaves out the slash: for "a/b", name - path is 2 and the directory is "a".
  if (!directory.format("%.*s", static_cast<int>(name - path - 1), path)) return status;
  // A directory that cannot be listed tells nothing against the status.
  if (disk.findEntry(directory.text(), name, found) || !disk.isListable(directory.text())) return status;
  return EntryStatus();
}

EntryStatus statusBeforeNaming(Disk& disk, const char* path, bool foldsCase) {
  return foldsCase ? statusOfWrittenName(disk, path) : disk.status(path, false);
}

}  // namespace zoma
