/*
 * Resolves a path to its spelling on disk, one findEntry for each component, and compares names
 * without regard to ASCII case.
 */
#include "fs/zoma_path.h"

#include "fs/ascii.h"
#include "fs/disk.h"
#include "fs/path_text.h"

namespace zoma {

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
  PathText name;
  do {
    // The search runs in the path resolved so far, so "A/b" looks for "A" in ".." first.
    if (!disk.findEntry(outPath.text(), cursor.current(), name) || !outPath.append("/") ||
        !outPath.append(name.text())) {
      outPath.clear();
      return false;
    }
  } while (cursor.next());
  return true;
}

}  // namespace zoma
