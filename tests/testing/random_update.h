#ifndef ZOMA_TESTING_RANDOM_UPDATE_H_
#define ZOMA_TESTING_RANDOM_UPDATE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/collection.h"

namespace zoma::testing {

// A small collection and an update script for it, made from a seed: the same
// seed gives the same bytes on every machine. The script uses every keyword
// and the spellings that make a run's outcome depend on the file system and
// on how changes are held: names in other letter case of existing and of
// newly made files, "." and ".." (also after a file name), directory MOVEs,
// REPLACE onto another letter case followed by edits and a DELETE of that
// name, names made and looked up a few items apart, and failing items
// (missing paths, bad values, a file where a directory belongs). Every name
// is unique within its directory regardless of letter case, and holds only
// characters that FAT32, exFAT and NTFS store.
// One item of a script (or the line before any keyword, whose keyword is
// empty), with the keyword line in front of it when it has one.
struct ScriptPart {
  std::string keyword;
  std::string keywordLine;  // as written; empty when the item's keyword is in force already
  std::string lines;        // the item's lines, each ended by CR LF
};

// The script of parts: its header, then each part, with a keyword line where
// a part's keyword is not in force (a part left out may have carried it).
std::string scriptOf(const std::vector<ScriptPart>& parts);

struct RandomUpdate {
  std::uint64_t seed = 0;
  // Files below the main directory (tunes, files that are no tunes, the
  // update's own files) by relative path, and directories made empty.
  std::map<std::string, std::string> files;
  std::vector<std::string> emptyDirectories;
  std::string script;  // update/Update05.zom, for a collection of release 5.2
  std::vector<ScriptPart> parts;  // the script's items: scriptOf(parts) == script
  // Items a group for the run that holds its changes (0: no limit), drawn
  // from 0 to 12 so that groups end before, at and after every kind of item.
  int groupItems = 0;
  int items = 0;  // items of the script

  // Writes the collection and the script into c (made by Collection("5.2")).
  void writeTo(const Collection& c) const;
  // The same collection with the script of only the parts kept.
  RandomUpdate withParts(const std::vector<ScriptPart>& kept) const {
    RandomUpdate copy = *this;
    copy.parts = kept;
    copy.script = scriptOf(kept);
    return copy;
  }
};

inline constexpr int kRandomUpdateNumber = 5;
inline constexpr char kRandomUpdateErrors[] = "update/Errors05.zom";  // below the main directory

RandomUpdate randomUpdate(std::uint64_t seed);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_RANDOM_UPDATE_H_
