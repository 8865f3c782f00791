/*
 * Builds and inspects a throwaway collection on the real file system for tests of the tool. The
 * constructor lays out the directories, write and script fill them, and tree and journal read the
 * result back as sorted maps that can be compared whole. Paths are taken relative to root_, which
 * lies inside the temporary directory dir_.
 */
#include "testing/collection.h"

#include <cstdio>
#include <filesystem>

namespace zoma::testing {

// dir_ is declared before root_, so the temporary directory exists by the time root_ is derived
// from it.
Collection::Collection(const std::string& release) : root_(dir_ / "Tunebank") {
  makeDirs(path("DOCUMENTS"));
  makeDirs(path("Brannock_Ivo"));
  makeDirs(path("update"));
  if (!release.empty()) write("DOCUMENTS/zo_sids.txt", "ZOMA documentation\nRelease " + release + "\n");
}

void Collection::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path file(path(relative));
  makeDirs(file.parent_path().string());
  writeFile(file.string(), bytes);
}

void Collection::remove(const std::string& relative) const {
  std::error_code ignored;
  // The error code form doesn't throw, so taking away a path that isn't there is no failure.
  std::filesystem::remove_all(path(relative), ignored);
}

void Collection::script(int number, const std::string& text, bool withPrevious) const {
  char name[64];
  // Numbers are padded to two digits: 7 gives Update07.zom, 100 gives Update100.zom.
  std::snprintf(name, sizeof name, number <= 99 ? "update/Update%02d.zom" : "update/Update%d.zom", number);
  write(name, text);
  // Update 1 has no predecessor; script(8, text) also writes DOCUMENTS/Update07.zom.
  if (withPrevious && number > 1) {
    std::snprintf(name, sizeof name, "DOCUMENTS/Update%02d.zom", number - 1);
    write(name, "; the previous update\n");
  }
}

std::map<std::string, std::string> Collection::journal() const {
  std::map<std::string, std::string> result;
  std::string dir = root_ + "/" + kJournalDir;
  // Iterating over a missing directory would throw.
  if (!std::filesystem::exists(dir)) return result;
  // Kept and new files lie in subdirectories: "kept-0/1".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string relative = std::filesystem::relative(entry.path(), dir).string();
    if (entry.is_directory()) result[relative + "/"] = "";
    else result[relative] = readFile(entry.path().string());
  }
  return result;
}

std::map<std::string, std::string> Collection::tree() const {
  std::map<std::string, std::string> result;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    std::string relative = std::filesystem::relative(entry.path(), root_).string();
    // A prefix test, so the journal directory and everything below it are skipped alike.
    if (relative.rfind(kJournalDir, 0) == 0) continue;
    if (entry.is_directory()) result[relative + "/"] = "";
    else result[relative] = readFile(entry.path().string());
  }
  return result;
}

std::map<std::string, std::string> everything(const Collection& c) {
  return everything(std::filesystem::path(c.root()).parent_path().string());
}

std::string record(int line, const std::string& labelAndMessage, const std::string& text) {
  return "Line " + std::to_string(line) + ", " + labelAndMessage + "\n    " + text + "\n";
}

}  // namespace zoma::testing
