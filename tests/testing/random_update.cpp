#include "testing/random_update.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "bench_random.h"
#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

// The benchmark's generator: a fixed algorithm, so a seed means the same
// update everywhere.
using bench::Random;

// One of from, which is not empty.
template <typename T>
const T& pick(Random& random, const std::vector<T>& from) {
  return from[static_cast<std::size_t>(random.range(0, static_cast<int>(from.size()) - 1))];
}

const std::vector<std::string> kSyllables = {"dor", "ja", "po", "sua", "lo", "quin", "el", "ros", "dal", "fin",
                                             "ma",  "nor", "ke", "ano", "gar", "zel", "vi", "tu", "bra", "n"};

std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string lastOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Value lines of the tune keywords: the accepted and the refused.
const std::vector<std::string> kSpeeds = {"1F", "0", "3", "zz", ""};
const std::vector<std::string> kSongs = {"5,2", "3,1", "0,0", "2", "x"};
const std::vector<std::string> kAddresses = {"1000,1003", "0,0", "1000,0", "C000,C003", "x"};
const std::vector<std::string> kFlags01 = {"0", "1", "2", "*"};
const std::vector<std::string> kClocks = {"PAL", "NTSC", "ANY", "EITHER", "UNKNOWN", "pal", "PAL ", "*"};
const std::vector<std::string> kModels = {"6581", "8580", "ANY", "UNKNOWN", "bad", "*"};
const std::vector<std::string> kPages = {"FF,10", "4,8", "0,0", "E0,40", "zz", "10"};

// Builds one update: the collection first, then the items one at a time,
// keeping a rough picture of the tree so that most items name something
// there. The picture need not be exact: the runs decide what happens.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) { update_.seed = seed; }

  RandomUpdate make() {
    buildCollection();
    if (random_.chance(5)) update_.parts.push_back({"", "", "orphan/line.sid\r\n"});  // before any keyword
    int count = random_.range(12, 41);
    while (update_.items < count) addItem();
    if (random_.chance(8)) endEarly();
    update_.script = scriptOf(update_.parts);
    int limit = random_.range(0, 12);
    update_.groupItems = limit;
    return update_;
  }

 private:
  // -- Names ---------------------------------------------------------------

  std::string word(int syllables) {
    std::string text;
    for (int i = 0; i < syllables; ++i) text += pick(random_, kSyllables);
    for (char& c : text)
      if (random_.chance(15)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (random_.chance(50)) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
  }

  // A name not yet taken in dir in any letter case: a tune name or a
  // directory name.
  std::string freshName(const std::string& dir, bool tune) {
    for (;;) {
      std::string name = word(random_.range(1, 2));
      if (random_.chance(30)) name += (random_.chance(50) ? " " : "_") + word(1);
      if (tune) name += random_.chance(70) ? ".sid" : (random_.chance(50) ? ".SID" : ".Sid");
      std::string path = dir.empty() ? name : dir + "/" + name;
      if (taken_.insert(folded(path)).second) return path;
    }
  }

  // The same name in another letter case (always differing when it has letters).
  std::string otherCase(const std::string& name) {
    std::string text = name;
    int how = random_.range(0, 2);
    for (char& c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      if (how == 0) c = static_cast<char>(std::toupper(u));
      else if (how == 1) c = static_cast<char>(std::tolower(u));
      else c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    if (text == name)
      for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
      }
    return text;
  }

  // A script spelling of path: components in other letter case, either
  // separator, "." and ".." components, a trailing separator for a directory.
  std::string spell(const std::string& path, bool directory) {
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
      std::size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      parts.push_back(path.substr(from, slash - from));
      from = slash + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      std::string spelled = random_.chance(35) ? otherCase(part) : part;
      std::string separator = random_.chance(15) ? "\\" : "/";
      if (i > 0) text += separator;
      if (random_.chance(4)) text += "." + separator;
      text += spelled;
      // Down into the directory and back up again.
      if (i + 1 < parts.size() && random_.chance(4)) text += separator + ".." + separator + spelled;
    }
    if (directory && random_.chance(20)) text += "/";
    return text;
  }

  // -- The collection --------------------------------------------------------

  std::string tuneBytes() {
    SidImage tune = random_.chance(15) ? SidImage::rsid() : SidImage();
    tune.name = word(2);
    tune.author = word(1) + " " + word(2);
    tune.released = "198" + std::to_string(random_.range(0, 9)) + " " + word(1);
    tune.songs = static_cast<std::uint16_t>(random_.range(1, 5));
    tune.version = random_.chance(20) ? 1 : 2;
    if (tune.version == 1 && tune.magic == "PSID") tune.dataOffset = 0x76;
    if (random_.chance(10)) tune.dataLoadAddress = 0x0FFE;
    tune.data = std::string(static_cast<std::size_t>(random_.range(200, 999)), static_cast<char>(random_.range(0, 255)));
    std::string bytes = tune.bytes();
    if (random_.chance(10)) return packPP20(bytes, random_.range(0, 4));
    if (random_.chance(5)) return "plain text, no tune\n";
    return bytes;
  }

  void addFile(const std::string& path, std::vector<std::string>& into) {
    update_.files[path] = tuneBytes();
    into.push_back(path);
  }

  void buildCollection() {
    const std::vector<std::string> tops = {"MUSICIANS", "GAMES", "DEMOS"};
    int topCount = random_.range(1, 3);
    for (int t = 0; t < topCount; ++t) {
      taken_.insert(folded(tops[t]));
      dirs_.push_back(tops[t]);
      int letters = random_.range(1, 2);
      for (int l = 0; l < letters; ++l) {
        std::string letter = tops[t] + "/" + std::string(1, static_cast<char>('A' + random_.range(0, 25)));
        if (!taken_.insert(folded(letter)).second) continue;
        dirs_.push_back(letter);
        int composers = random_.range(1, 3);
        for (int c = 0; c < composers; ++c) {
          std::string composer = freshName(letter, false);
          dirs_.push_back(composer);
          int tunes = random_.range(0, 5);
          if (tunes == 0) update_.emptyDirectories.push_back(composer);
          for (int i = 0; i < tunes; ++i) addFile(freshName(composer, true), files_);
        }
      }
    }
  }

  // A file of the update directory to move or replace with.
  std::string newSource() {
    std::string path = freshName("update", true);
    addFile(path, sources_);
    return path;
  }

  // A directory of the update directory with a few files, some of whose
  // names meet those of target in another letter case.
  std::string newSourceDirectory(const std::string& target) {
    std::string dir = freshName("update", false);
    int count = random_.range(1, 3);
    for (int i = 0; i < count; ++i) {
      std::string name = lastOf(freshName(dir, true));
      for (const std::string& file : files_)
        if (parentOf(file) == target && random_.chance(40)) {
          std::string twin = dir + "/" + (random_.chance(50) ? otherCase(lastOf(file)) : lastOf(file));
          if (taken_.insert(folded(twin)).second) name = lastOf(twin);
          break;
        }
      update_.files[dir + "/" + name] = tuneBytes();
    }
    if (random_.chance(30)) update_.emptyDirectories.push_back(dir + "/" + lastOf(freshName(dir, false)));
    return dir;
  }

  // -- Items -----------------------------------------------------------------

  // The keyword line that the next item starts with, if any.
  std::string keyword(const char* name) {
    std::string line;
    if (current_ != name || random_.chance(5)) {
      line = random_.chance(10) ? std::string(" ") + name + " \r\n" : std::string(name) + "\r\n";
      current_ = name;
    }
    return line;
  }

  void item(const char* name, const std::vector<std::string>& lines) {
    ScriptPart part{name, keyword(name), ""};
    for (const std::string& line : lines) part.lines += line + "\r\n";
    update_.parts.push_back(part);
    ++update_.items;
  }

  std::string someFile() { return files_.empty() ? "MUSICIANS/none.sid" : pick(random_, files_); }
  std::string someDir() { return pick(random_, dirs_); }
  std::string missing() { return someDir() + "/" + word(2) + (random_.chance(50) ? ".sid" : ""); }

  std::string text() {
    if (random_.chance(8)) return "";
    if (random_.chance(10)) return word(6) + " " + word(6) + " " + word(6);  // over 31 characters
    return word(2) + " " + word(1);
  }

  void tuneItem(const std::string& path) {
    static const char* const kKeywords[] = {"TITLE",     "AUTHOR",  "RELEASED", "SPEED", "SONGS",   "CREDITS",
                                            "FIXLOAD",   "INITPLAY", "MUSPLAYER", "PLAYSID", "CLOCK", "SIDMODEL",
                                            "FREEPAGES", "FLAGS",   "COPYRIGHT"};
    const char* name = kKeywords[random_.range(0, 14)];
    std::string k = name;
    std::vector<std::string> lines = {path};
    if (k == "TITLE" || k == "AUTHOR" || k == "RELEASED" || k == "COPYRIGHT") lines.push_back(text());
    else if (k == "SPEED") lines.push_back(pick(random_, kSpeeds));
    else if (k == "SONGS") lines.push_back(pick(random_, kSongs));
    else if (k == "CREDITS") lines.insert(lines.end(), {random_.chance(30) ? "*" : text(), random_.chance(30) ? "*" : text(), random_.chance(30) ? "*" : text()});
    else if (k == "INITPLAY") lines.push_back(pick(random_, kAddresses));
    else if (k == "MUSPLAYER" || k == "PLAYSID") lines.push_back(pick(random_, kFlags01));
    else if (k == "CLOCK") lines.push_back(pick(random_, kClocks));
    else if (k == "SIDMODEL") lines.push_back(pick(random_, kModels));
    else if (k == "FREEPAGES") lines.push_back(pick(random_, kPages));
    else if (k == "FLAGS")
      lines.insert(lines.end(), {pick(random_, kFlags01), pick(random_, kFlags01), pick(random_, kClocks), pick(random_, kModels)});
    item(name, lines);
  }

  void deleteItem() {
    int kind = random_.range(0, 9);
    if (kind < 5) {
      std::string file = someFile();
      item("DELETE", {spell(file, false)});
      if (random_.chance(50)) forget(file);
    } else if (kind < 8) {
      item("DELETE", {spell(someDir(), true)});
    } else {
      item("DELETE", {spell(missing(), false)});
    }
  }

  void mkdirItem() {
    int kind = random_.range(0, 9);
    if (kind < 4) {
      std::string dir = freshName(someDir(), false);
      item("MKDIR", {spell(dir, true)});
      dirs_.push_back(dir);
    } else if (kind < 6) {
      item("MKDIR", {spell(someDir(), true)});  // there already
    } else if (kind < 7) {
      item("MKDIR", {spell(missing() + "/" + word(1), true)});  // no parent
    } else if (kind < 8) {
      item("MKDIR", {spell(someFile(), false)});  // on top of a file
    } else {
      // "." or ".." after a file name, then a look at that file.
      std::string file = someFile();
      item("MKDIR", {spell(file, false) + (random_.chance(50) ? "/." : "/..")});
      if (random_.chance(60)) followUp(file);
    }
  }

  // A file moved or replaced from the update directory or from the collection.
  std::string source() {
    if (files_.empty() || random_.chance(60)) return newSource();
    std::string file = someFile();
    forget(file);
    return file;
  }

  void moveItem(const char* name) {
    int kind = random_.range(0, 11);
    std::string from = source();
    std::string fromName = lastOf(from);
    if (kind < 3) {
      // Into a directory, as the source's name.
      std::string dir = someDir();
      item(name, {spell(from, false), spell(dir, true) + (random_.chance(40) ? "/" : "")});
      remember(dir + "/" + fromName);
    } else if (kind < 6) {
      // Onto a file there in another letter case, or beside it (MOVE): then a
      // look at the name in a third spelling.
      std::string target = someFile();
      std::string spelled = parentOf(target) + "/" + otherCase(lastOf(target));
      item(name, {spell(from, false), spell(parentOf(target), true) + "/" + lastOf(spelled)});
      remember(spelled);
      for (int i = random_.range(0, 2); i >= 0; --i) followUp(random_.chance(50) ? spelled : target);
    } else if (kind < 8) {
      // Under a new name, made here and named again a few items later.
      std::string target = freshName(someDir(), true);
      item(name, {spell(from, false), spell(parentOf(target), true) + "/" + lastOf(target)});
      remember(target);
      if (random_.chance(50)) followUp(target);
    } else if (kind < 9) {
      // Into a directory that is not there yet: made by the item.
      std::string dir = freshName(someDir(), false);
      item(name, {spell(from, false), spell(dir, true) + "/"});
      dirs_.push_back(dir);
      remember(dir + "/" + fromName);
    } else if (kind < 10) {
      item(name, {spell(missing(), false), spell(someDir(), true)});  // no source
    } else {
      item(name, {spell(from, false), spell(missing() + "/" + word(1) + ".sid", false)});  // no parent
    }
  }

  void directoryMove(const char* name) {
    std::string target = someDir();
    std::string from = random_.chance(70) ? newSourceDirectory(target) : someDir();
    std::string to = random_.chance(85) ? spell(target, true) : spell(missing(), false);
    item(name, {spell(from, true), to});
    for (const auto& [path, bytes] : update_.files)
      if (parentOf(path) == from) remember(target + "/" + lastOf(path));
    if (random_.chance(50)) followUp(someFile());
  }

  // An edit, a move or a DELETE of path in a spelling of its own.
  void followUp(const std::string& path) {
    int kind = random_.range(0, 9);
    std::string spelled = spell(parentOf(path), true) + "/" + (random_.chance(60) ? otherCase(lastOf(path)) : lastOf(path));
    if (kind < 5) {
      tuneItem(spelled);
    } else if (kind < 8) {
      item("DELETE", {spelled});
    } else {
      std::string target = freshName(someDir(), true);
      item("MOVE", {spelled, spell(target, false)});
      remember(target);
    }
  }

  void remember(const std::string& path) {
    taken_.insert(folded(path));
    files_.push_back(path);
  }

  void forget(const std::string& path) {
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (files_[i] == path) {
        files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }

  void addItem() {
    int kind = random_.range(0, 99);
    if (kind < 30) tuneItem(random_.chance(90) ? spell(someFile(), false) : spell(missing(), false));
    else if (kind < 45) deleteItem();
    else if (kind < 55) mkdirItem();
    else if (kind < 72) moveItem("MOVE");
    else if (kind < 90) moveItem("REPLACE");
    else directoryMove(random_.chance(50) ? "MOVE" : "REPLACE");
  }

  // The script stops inside an item: a value line or a destination missing.
  void endEarly() {
    if (random_.chance(50)) {
      std::string line = keyword("TITLE");
      update_.parts.push_back({"TITLE", line, spell(someFile(), false) + "\r\n"});
    } else {
      std::string line = keyword("MOVE");
      update_.parts.push_back({"MOVE", line, spell(newSource(), false) + "\r\n"});
    }
    ++update_.items;
  }

  Random random_;
  RandomUpdate update_;
  std::string current_;  // the keyword in force
  std::vector<std::string> dirs_;     // directories of the collection (not update/)
  std::vector<std::string> files_;    // files of the collection, as far as known
  std::vector<std::string> sources_;  // files of the update directory
  std::set<std::string> taken_;       // every path made, folded to small letters
};

}  // namespace

std::string scriptOf(const std::vector<ScriptPart>& parts) {
  std::string script = "#PreviousVersion: 5.2\r\n#ResultingVersion: 5.3\r\n; random update\r\n";
  std::string current;
  for (const ScriptPart& part : parts) {
    if (!part.keywordLine.empty()) script += part.keywordLine;
    else if (part.keyword != current) script += part.keyword + "\r\n";
    current = part.keyword;
    script += part.lines;
  }
  return script;
}

void RandomUpdate::writeTo(const Collection& c) const {
  c.write("DOCUMENTS/Update04.zom", "; update 4\n");
  for (const auto& [path, bytes] : files) c.write(path, bytes);
  for (const std::string& dir : emptyDirectories) c.mkdir(dir);
  c.write("update/Update05.zom", script);
}

RandomUpdate randomUpdate(std::uint64_t seed) { return Generator(seed).make(); }

}  // namespace zoma::testing
