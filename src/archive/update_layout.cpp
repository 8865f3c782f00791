/*
 * Judges an archive by its listing alone: whether its entries can stand together where letter case
 * is ignored, and where its update sits. findLayout gathers the files with a script name at the
 * top or one level down, demands exactly one, and fills the layout from it. pathInUpdate then
 * strips the top directory that layout names. The error file's name derives from the script's, so
 * that check comes last.
 */
#include "archive/update_layout.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/entry_name.h"

namespace zoma {
namespace {

constexpr std::string_view kUpdateDirectory = "update";
constexpr int kLastUpdateNumber = 1000;

// Records the entries seen under their folded paths, and refuses a second
// entry that folds to the same path but differs from the first.
class NameTable {
 public:
  // stored tells an entry of the archive from a parent directory implied by a longer path. Only
  // stored files may not repeat: a directory may be listed twice, or be implied by many entries.
  // storedFiles_ holds exact spellings, so "a" and "A" pass it and are refused below for their
  // letter case.
  bool add(const std::string& path, bool directory, bool stored, std::string& why) {
    if (stored && !directory && !storedFiles_.insert(path).second) {
      why = entryNamed(path) + " appears twice";
      return false;
    }
    // emplace leaves an earlier record as it was, so later paths are compared with the first
    // spelling seen.
    auto [at, added] = seen_.emplace(foldedPath(path), Seen{path, directory});
    if (added) return true;
    if (at->second.path != path) {
      why = "entries ``" + shownName(at->second.path) + "'' and ``" + shownName(path) +
            "'' differ only in letter case";
      return false;
    }
    if (at->second.directory != directory) {
      why = entryNamed(path) + " is both a file and a directory";
      return false;
    }
    return true;
  }

 private:
  struct Seen {
    std::string path;
    bool directory;
  };
  std::unordered_map<std::string, Seen> seen_;
  std::unordered_set<std::string> storedFiles_;
};

bool equalsFolded(std::string_view a, std::string_view b) { return foldedPath(a) == foldedPath(b); }

// The run writes its error file ("Errors" and the script's number) into the
// update directory itself, beside the update's files: an entry of that name
// would be committed over the records.
bool checkErrorFileName(const ArchiveListing& listing, const UpdateLayout& layout, std::string& why) {
  // Relies on a name that isUpdateScriptName accepted: 6 characters before the digits and 4 after.
  // "Update07.zom" has 12, so 2 are taken from position 6, and the name looked for is
  // "errors07.zom".
  std::string number = layout.script.substr(6, layout.script.size() - 10);
  std::string errors = "errors" + number + ".zom";
  for (const ArchiveItem& item : listing.items) {
    // The whole path is compared, so a file of that name in a subdirectory passes.
    if (foldedPath(pathInUpdate(layout, item.path)) != errors) continue;
    why = entryNamed(item.path) + " has the name of the update's error file";
    return false;
  }
  return true;
}

}  // namespace

bool isUpdateScriptName(std::string_view name) {
  constexpr std::string_view kPrefix = "update", kSuffix = ".zom";
  // Leaves at least one character between prefix and suffix, so that the lengths subtracted below
  // cannot wrap.
  if (name.size() <= kPrefix.size() + kSuffix.size()) return false;
  if (!equalsFolded(name.substr(0, kPrefix.size()), kPrefix) ||
      !equalsFolded(name.substr(name.size() - kSuffix.size()), kSuffix))
    return false;
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Four digits keep number at 9999 or less, so the int cannot overflow.
  if (digits.size() > 4) return false;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLastUpdateNumber) return false;
  // The names the tool forms: two digits up to 99, no leading zero from 100 on.
  return number <= 99 ? digits.size() == 2 : digits.front() != '0';
}

bool checkEntryNames(const ArchiveListing& listing, std::string& why) {
  NameTable table;
  for (const ArchiveItem& item : listing.items) {
    // Enters each parent before the path itself: "a/b/c" adds "a", then "a/b". This finds parents
    // that differ in case even when the archive has no entries for them.
    for (std::size_t slash = item.path.find('/'); slash != std::string::npos; slash = item.path.find('/', slash + 1)) {
      if (!table.add(item.path.substr(0, slash), true, false, why)) return false;
    }
    if (!table.add(item.path, item.directory, true, why)) return false;
  }
  return true;
}

bool findLayout(const ArchiveListing& listing, UpdateLayout& layout, std::string& why) {
  std::vector<std::string> atTop, inUpdate;
  for (const ArchiveItem& item : listing.items) {
    if (item.directory) continue;
    std::size_t slash = item.path.find('/');
    if (slash == std::string::npos) {
      if (isUpdateScriptName(item.path)) atTop.push_back(item.path);
      continue;
    }
    std::string rest = item.path.substr(slash + 1);
    if (equalsFolded(item.path.substr(0, slash), kUpdateDirectory) && rest.find('/') == std::string::npos &&
        isUpdateScriptName(rest))
      inUpdate.push_back(item.path);
  }
  // Both places are counted together, so a script at the top and another in the top directory are
  // refused as two.
  std::vector<std::string> scripts = atTop;
  scripts.insert(scripts.end(), inUpdate.begin(), inUpdate.end());
  if (scripts.empty()) {
    why = "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''";
    return false;
  }
  if (scripts.size() > 1) {
    why = "it holds more than one update script: ``" + shownName(scripts[0]) + "'' and ``" + shownName(scripts[1]) +
          "''";
    return false;
  }
  // The refusals above leave the caller's layout untouched; those below leave it filled.
  layout = UpdateLayout();
  if (!atTop.empty()) {
    layout.script = atTop.front();
    return checkErrorFileName(listing, layout, why);
  }
  std::size_t slash = inUpdate.front().find('/');
  layout.top = inUpdate.front().substr(0, slash);
  layout.script = inUpdate.front().substr(slash + 1);
  for (const ArchiveItem& item : listing.items) {
    // The added slash keeps "updates/x" from passing as part of "update". The comparison is by
    // exact case.
    if (item.path != layout.top && item.path.rfind(layout.top + "/", 0) != 0) {
      why = entryNamed(item.path) + " lies outside the directory ``" + shownName(layout.top) +
            "'' that holds the update script";
      return false;
    }
  }
  return checkErrorFileName(listing, layout, why);
}

std::string pathInUpdate(const UpdateLayout& layout, const std::string& path) {
  if (layout.top.empty()) return path;
  // Counts on findLayout having found every path to be top or below it, as the prefix is not
  // compared here. With top "update", "update" gives the empty path and "update/a/b" gives "a/b".
  return path.size() <= layout.top.size() ? std::string() : path.substr(layout.top.size() + 1);
}

}  // namespace zoma
