/*
 * Generates a random update against a collection model and records it twice: as a script in the
 * loose spelling an author might use, and as a plan of exact disk operations for a replay from the
 * update directory. Each item handler draws a target, adds its script lines and plan operations,
 * and keeps the model in step, so later items name tunes as they will stand on disk by then. Tune
 * files that the update brings along are written during the run, while script and plan grow in
 * memory. writeUpdate makes the update directory first and stores both texts only when the run
 * succeeds.
 */
#include "update_script.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "bench_random.h"

namespace zoma::bench {
namespace {

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Accepts both separators and ignores trailing ones: "GAMES/A/x.sid" gives "x.sid", "GAMES/A/"
// gives "A", and a path of separators alone gives an empty string.
std::string lastComponent(const std::string& path) {
  std::size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return "";
  std::size_t start = path.find_last_of("/\\", end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end + 1 - start);
}

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Indices rather than pointers, as the model's vectors may reallocate. removeTune shifts the later
// tunes of that directory, so finish with a TuneRef before the removal.
struct TuneRef {
  std::size_t dir;
  std::size_t index;
};

// Holds a reference to the caller's model and changes it along with the output. The tunes in the
// model must match the collection as it would be after the plan so far. Call run once, before
// reading script() or plan().
class Generator {
 public:
  // The seed depends on the collection size (60000 tunes give 67700), so another size yields
  // another update. Both kinds of directory go into taken_, since a new path may clash with
  // either.
  Generator(CollectionModel& model, const std::string& outDir)
      : model_(model), random_(7700 + model.tuneCount), updateRoot_(outDir + "/update") {
    for (const std::string& dir : model.plainDirectories) taken_.insert(lowered(dir));
    for (const TuneDirectory& dir : model.tuneDirectories) taken_.insert(lowered(dir.path));
  }

  bool run(int itemCount);
  const std::string& script() const { return script_; }
  const std::string& plan() const { return plan_; }

 private:
  // The path as an update script's author might write it: sometimes with a
  // leading separator, '\\' as well as '/', and letters in another case.
  std::string written(const std::string& diskPath) {
    std::string out;
    if (random_.chance(15)) out += random_.chance(50) ? '/' : '\\';
    // 60% keep the disk spelling; the rest split evenly between all upper case, all lower case and
    // a coin toss per letter.
    int style = random_.chance(60) ? 0 : random_.range(1, 3);
    for (char c : diskPath) {
      if (c == '/') {
        out += random_.chance(30) ? '\\' : '/';
        continue;
      }
      bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      bool upper = style == 1 || (style == 3 && random_.chance(50));
      // Bit 0x20 separates upper from lower case in ASCII ('h' is 0x68, 'H' is 0x48). Other
      // characters must be left out: '_' with that bit set would become 0x7F.
      if (isLetter && style != 0) c = upper ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
      out += c;
    }
    return out;
  }
  std::string separator() { return random_.chance(30) ? "\\" : "/"; }

  void line(const std::string& text) { script_ += text + "\n"; }
  void op(const std::string& text) { plan_ += text + "\n"; }
  void keyword(const char* word) {
    line("");
    line(std::string("; ") + word + " section");
    line(word);
  }
  void maybeComment() {
    if (random_.chance(5)) line(random_.chance(50) ? "" : "; checked against the original release");
  }

  TuneRef pickTune(bool psidOnly);
  std::size_t pickDirectory(const std::string& avoidName);
  // The running number keeps generated names apart, and as makeWords yields no digits they cannot
  // match a name made by buildCollection either.
  std::string newName(const char* suffix) {
    return makeWords(random_.next(), 2) + "_" + std::to_string(++counter_) + suffix;
  }
  bool writeUpdateTune(const std::string& relPath, TuneEntry& tune);
  bool ensureUpdateDir(const std::string& relDir);
  std::string tunePath(TuneRef ref) const {
    return model_.tuneDirectories[ref.dir].path + "/" + model_.tuneDirectories[ref.dir].tunes[ref.index].name;
  }
  void removeTune(TuneRef ref) {
    auto& tunes = model_.tuneDirectories[ref.dir].tunes;
    tunes.erase(tunes.begin() + static_cast<std::ptrdiff_t>(ref.index));
    --model_.tuneCount;
  }
  void addTune(std::size_t dir, TuneEntry tune) {
    model_.tuneDirectories[dir].tunes.push_back(tune);
    ++model_.tuneCount;
  }
  bool holds(std::size_t dir, const std::string& name) const {
    for (const TuneEntry& t : model_.tuneDirectories[dir].tunes)
      if (lowered(t.name) == lowered(name)) return true;
    return false;
  }
  std::size_t addDirectory(const std::string& path) {
    taken_.insert(lowered(path));
    model_.tuneDirectories.push_back(TuneDirectory{path, {}});
    return model_.tuneDirectories.size() - 1;
  }
  // Reserves nothing: the caller must enter the path in taken_, directly or through addDirectory.
  std::string newDirectoryPath() {
    for (;;) {
      std::string path = "MUSICIANS/" + std::string(1, static_cast<char>('A' + random_.range(0, 25))) +
                         "/" + makeWords(random_.next(), 2) + "_" + std::to_string(++counter_);
      if (!taken_.count(lowered(path))) return path;
    }
  }

  void mkdirItem();
  bool moveFromUpdate(bool intoNewDirectory);
  void moveInside(bool rename);
  bool replaceItem(bool intoDirectory);
  void deleteItem();
  void tuneItem(int keyword);

  CollectionModel& model_;
  Random random_;
  std::string updateRoot_;
  std::string script_, plan_;
  std::set<std::string> taken_;        // lower-cased directory paths of the collection
  std::set<std::string> updateDirs_;   // update directories already created
  std::set<std::string> updateFiles_;  // lower-cased update file paths in use
  std::vector<std::string> deletable_; // empty directories made by MKDIR for DELETE
  int counter_ = 0;
};

// Draws one position over all tunes and walks the directories to it: with sizes 5 and 20, k = 7 is
// index 2 of the second. An RSID hit under psidOnly draws afresh. Needs at least one tune that
// qualifies, and a tuneCount equal to the sum of the directory sizes.
TuneRef Generator::pickTune(bool psidOnly) {
  for (;;) {
    std::size_t k = static_cast<std::size_t>(random_.next() % model_.tuneCount);
    for (std::size_t d = 0; d < model_.tuneDirectories.size(); ++d) {
      std::size_t size = model_.tuneDirectories[d].tunes.size();
      if (k >= size) {
        k -= size;
        continue;
      }
      if (psidOnly && model_.tuneDirectories[d].tunes[k].rsid) break;
      return TuneRef{d, k};
    }
  }
}

// A directory that can take a tune of that name (composer directories only).
std::size_t Generator::pickDirectory(const std::string& avoidName) {
  for (;;) {
    // Directories are equally likely here, whatever they hold. An empty avoidName matches no tune,
    // so the first draw stands.
    std::size_t d = static_cast<std::size_t>(random_.next() % model_.tuneDirectories.size());
    if (!holds(d, avoidName)) return d;
  }
}

// Makes each level in turn: "GAMES/A/Hol" gives "GAMES", "GAMES/A" and then the full path, once
// find returns npos. updateDirs_ spares repeated mkdir calls.
bool Generator::ensureUpdateDir(const std::string& relDir) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = relDir.find('/', pos + 1);
    std::string part = relDir.substr(0, pos);
    if (!updateDirs_.insert(part).second) continue;
    std::string full = updateRoot_ + "/" + part;
    if (::mkdir(full.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool Generator::writeUpdateTune(const std::string& relPath, TuneEntry& tune) {
  tune.rsid = random_.chance(10);
  tune.packed = random_.chance(1);
  tune.dataLength = static_cast<std::uint32_t>(random_.range(1024, 8192) - 126);
  tune.seed = static_cast<std::uint32_t>(random_.next());
  updateFiles_.insert(lowered(relPath));
  return ensureUpdateDir(parentOf(relPath)) && writeWholeFile(updateRoot_ + "/" + relPath, tuneBytes(tune));
}

void Generator::mkdirItem() {
  std::string path = newDirectoryPath();
  // The parent may be spelled loosely, but the new name is written exactly, because the plan
  // creates the directory under that spelling.
  std::string text = written(parentOf(path)) + separator() + lastComponent(path);
  line(text);
  op("M ../" + path);
  // A quarter are kept for DELETE. They stay out of tuneDirectories, so no tune lands in them and
  // rmdir finds them empty, but their names remain taken.
  if (random_.chance(25)) {
    taken_.insert(lowered(path));
    deletable_.push_back(path);
  } else {
    addDirectory(path);
  }
}

// A new tune from the update directory, into a composer directory given with a
// trailing separator; that directory is created first when it is new.
bool Generator::moveFromUpdate(bool intoNewDirectory) {
  std::size_t dir;
  std::string dirText;
  if (intoNewDirectory) {
    std::string path = newDirectoryPath();
    dirText = written(parentOf(path)) + separator() + lastComponent(path);
    path = parentOf(path) + "/" + lastComponent(dirText);
    op("M ../" + path);
    dir = addDirectory(path);
  } else {
    dir = pickDirectory("");
    dirText = written(model_.tuneDirectories[dir].path);
  }
  TuneEntry tune;
  std::string source = "update/" + model_.tuneDirectories[dir].path + "/" + newName(".sid");
  if (!writeUpdateTune(source.substr(7), tune)) return false;
  std::string sourceText = written(source);
  // The destination names just a directory, so the file keeps the spelling of the source line:
  // "Hol_Ber_3.sid" written in upper case lands as "HOL_BER_3.SID", and plan and model must use
  // that.
  tune.name = lastComponent(sourceText);
  line(sourceText);
  line(dirText + separator());
  op("C ../" + source + " ../" + model_.tuneDirectories[dir].path + "/" + tune.name);
  op("U ../" + source);
  addTune(dir, tune);
  return true;
}

// A tune moved to another composer, under its name or under a new one.
void Generator::moveInside(bool rename) {
  TuneRef ref = pickTune(false);
  std::string from = tunePath(ref);
  std::string sourceText = written(from);
  TuneEntry tune = model_.tuneDirectories[ref.dir].tunes[ref.index];
  tune.name = rename ? newName(".sid") : lastComponent(sourceText);
  std::size_t dir = pickDirectory(tune.name);
  // Possible with a new name, since the tune's own directory does not hold it yet. Nothing has
  // been recorded so far, so the item can start over.
  if (dir == ref.dir) return moveInside(rename);
  std::string dirText = written(model_.tuneDirectories[dir].path);
  line(sourceText);
  line(rename ? dirText + separator() + tune.name : (random_.chance(50) ? dirText + separator() : dirText));
  op("C ../" + from + " ../" + model_.tuneDirectories[dir].path + "/" + tune.name);
  op("U ../" + from);
  removeTune(ref);
  addTune(dir, tune);
}

// An existing tune replaced by a file of the update: onto its directory under
// the same name, or onto the tune's own path from a file of another name.
bool Generator::replaceItem(bool intoDirectory) {
  TuneRef ref = pickTune(false);
  const TuneDirectory& dir = model_.tuneDirectories[ref.dir];
  std::string old = tunePath(ref);
  std::string source = "update/" + dir.path + "/" + (intoDirectory ? dir.tunes[ref.index].name : newName(".sid"));
  // The update's tune files are all written before the update runs, so a second one at the same
  // path would overwrite the first. A generated name cannot clash; an existing tune's name can
  // when that tune is picked again.
  if (updateFiles_.count(lowered(source.substr(7)))) return replaceItem(intoDirectory);
  TuneEntry tune;
  if (!writeUpdateTune(source.substr(7), tune)) return false;
  std::string sourceText = written(source);
  std::string destText = intoDirectory ? written(dir.path) + separator() : written(old);
  // The spelling comes from whichever line names the file: the source when the destination is a
  // directory, otherwise the destination.
  tune.name = intoDirectory ? lastComponent(sourceText) : lastComponent(destText);
  line(sourceText);
  line(destText);
  // The old tune goes first, because the replay's copy refuses an existing target and the new name
  // may be the same.
  op("U ../" + old);
  op("C ../" + source + " ../" + dir.path + "/" + tune.name);
  op("U ../" + source);
  std::size_t dirIndex = ref.dir;
  removeTune(ref);
  addTune(dirIndex, tune);
  return true;
}

void Generator::deleteItem() {
  if (!deletable_.empty() && random_.chance(15)) {
    std::string path = deletable_.back();
    deletable_.pop_back();
    line(written(path));
    op("D ../" + path);
    return;
  }
  TuneRef ref = pickTune(false);
  std::string path = tunePath(ref);
  line(written(path));
  op("U ../" + path);
  removeTune(ref);
}

// run tries indices 0 to 13, so its loop bound has to follow the length of this list.
const char* const kTuneKeywords[] = {"TITLE", "AUTHOR", "RELEASED", "SPEED", "SONGS", "CREDITS",
                                     "FIXLOAD", "INITPLAY", "MUSPLAYER", "PLAYSID", "CLOCK",
                                     "SIDMODEL", "FREEPAGES", "FLAGS"};
const char* const kClocks[] = {"PAL", "NTSC", "UNKNOWN", "EITHER", "ANY"};
const char* const kModels[] = {"6581", "8580", "UNKNOWN", "EITHER", "ANY"};
const char* const kPages[] = {"C0,10", "FF,0", "0,0", "40,20"};

std::string hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// One item of a tune header keyword (index into kTuneKeywords); every value is
// one the tool accepts, so every item ends in a rewrite of the tune.
void Generator::tuneItem(int keyword) {
  std::string name = kTuneKeywords[keyword];
  // SPEED and INITPLAY would break the zero speed and play address that RSID requires. The second
  // FLAGS line below likewise gets "*" for an RSID tune.
  bool psidOnly = name == "SPEED" || name == "INITPLAY" || name == "PLAYSID";
  TuneRef ref = pickTune(psidOnly);
  TuneEntry& tune = model_.tuneDirectories[ref.dir].tunes[ref.index];
  line(written(tunePath(ref)));
  auto credit = [&] { return makeWords(random_.next(), random_.range(1, 3)).substr(0, 31); };
  if (name == "TITLE" || name == "AUTHOR" || name == "RELEASED") line(credit());
  else if (name == "SPEED") line(hex(random_.range(0, 0xFFFF)));
  else if (name == "SONGS") line(std::to_string(random_.range(1, 12)) + ",1");
  else if (name == "CREDITS")
    for (int k = 0; k < 3; ++k) line(random_.chance(30) ? "*" : credit());
  else if (name == "INITPLAY") line(hex(random_.range(0x1000, 0x1FFF)) + "," + hex(random_.range(0x1000, 0x1FFF)));
  else if (name == "MUSPLAYER" || name == "PLAYSID") line(std::to_string(random_.range(0, 1)));
  else if (name == "CLOCK") line(kClocks[random_.range(0, 4)]);
  else if (name == "SIDMODEL") line(kModels[random_.range(0, 4)]);
  else if (name == "FREEPAGES") line(kPages[random_.range(0, 3)]);
  else if (name == "FLAGS") {
    line(random_.chance(50) ? "*" : std::to_string(random_.range(0, 1)));
    line(tune.rsid || random_.chance(50) ? "*" : std::to_string(random_.range(0, 1)));
    line(random_.chance(30) ? "*" : kClocks[random_.range(0, 4)]);
    line(random_.chance(30) ? "*" : kModels[random_.range(0, 4)]);
  } else if (name == "FIXLOAD") tune.dataLength -= 2;
  // A rewritten tune counts as unpacked from here on, whichever keyword it was.
  tune.packed = false;
  op("R ../" + tunePath(ref));
}

// Share of the items per section, in percent, in the order the sections appear.
struct Share {
  const char* keyword;
  int percent;
};
// The percentages add up to 100. MKDIR has to precede DELETE, which draws on the directories it
// sets aside.
const Share kShares[] = {{"MKDIR", 3},    {"MOVE", 8},      {"REPLACE", 4},   {"DELETE", 4},
                         {"TITLE", 20},   {"AUTHOR", 15},   {"RELEASED", 18}, {"CREDITS", 12},
                         {"SPEED", 2},    {"SONGS", 2},     {"FIXLOAD", 1},   {"INITPLAY", 2},
                         {"MUSPLAYER", 2}, {"PLAYSID", 1},  {"CLOCK", 2},     {"SIDMODEL", 2},
                         {"FREEPAGES", 1}, {"FLAGS", 1}};

bool Generator::run(int itemCount) {
  line(std::string("#PreviousVersion: ") + kPreviousRelease);
  line(std::string("#ResultingVersion: ") + kResultingRelease);
  line("; Synthetic benchmark update of " + std::to_string(itemCount) + " items.");
  char errors[32];
  std::snprintf(errors, sizeof errors, "Errors%02d.zom", kUpdateNumber);
  // The plan creates this file in the update directory at the start and unlinks it in its last
  // line.
  op(std::string("E ") + errors);
  int done = 0;
  for (const Share& share : kShares) {
    // Rounds down; a multiple of 100 divides without remainder, as 200 items give 6 for MKDIR and
    // 40 for TITLE.
    int count = itemCount * share.percent / 100;
    if (share.keyword == std::string("TITLE")) count += itemCount - itemCount / 100 * 100;
    done += count;
    keyword(share.keyword);
    std::string word = share.keyword;
    for (int i = 0; i < count; ++i) {
      maybeComment();
      if (word == "MKDIR") mkdirItem();
      else if (word == "MOVE") {
        // 0 to 39 brings a file into an existing directory, 40 to 59 into a new one; 60 to 84
        // moves a tune under its name, 85 to 99 under a new one.
        int kind = random_.range(0, 99);
        if (kind < 60) {
          if (!moveFromUpdate(kind >= 40)) return false;
        } else {
          moveInside(kind >= 85);
        }
      } else if (word == "REPLACE") {
        if (!replaceItem(random_.chance(50))) return false;
      } else if (word == "DELETE") deleteItem();
      else
        for (int k = 0; k < 14; ++k)
          if (word == kTuneKeywords[k]) tuneItem(k);
    }
  }
  char scriptName[32];
  std::snprintf(scriptName, sizeof scriptName, "Update%02d.zom", kUpdateNumber);
  op(std::string("C ../update/") + scriptName + " ../DOCUMENTS/" + scriptName);
  op(std::string("U ../update/") + scriptName);
  op(std::string("U ") + errors);
  (void)done;
  return true;
}

}  // namespace

// Leaves the model's tunes as they would be after the update. When it fails, tune files may
// already be on disk without a script or plan. The plan goes beside the update directory, not into
// it.
bool writeUpdate(CollectionModel& model, int itemCount, const std::string& outDir) {
  std::string updateRoot = outDir + "/update";
  if (!makeDirs(updateRoot)) return false;
  Generator generator(model, outDir);
  if (!generator.run(itemCount)) return false;
  char scriptName[32];
  std::snprintf(scriptName, sizeof scriptName, "/Update%02d.zom", kUpdateNumber);
  return writeWholeFile(updateRoot + scriptName, generator.script()) &&
         writeWholeFile(outDir + "/plan.txt", generator.plan());
}

}  // namespace zoma::bench
