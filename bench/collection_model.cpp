/*
 * Builds a synthetic tune collection in two stages, first a model in memory and then files on
 * disk. buildCollection draws directories, names and tune entries from one generator with a
 * constant seed; an entry carries a length and a seed rather than content. writeCollection walks
 * the model and has tuneBytes expand one entry at a time, so the contents are never all in memory.
 * An added or removed draw changes what is drawn after it.
 */
#include "collection_model.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "bench_random.h"
#include "testing/pp20_encoder.h"

namespace zoma::bench {
namespace {

// makeWords picks an index from 0 to 25, so the table must keep 26 entries. There is one syllable
// for each initial letter.
const char* const kSyllables[] = {"an", "ber", "cor", "dal", "el", "fin", "gar", "hol", "is",
                                  "jen", "kar", "lin", "mor", "nat", "ol", "per", "quin", "ros",
                                  "sen", "tor", "ul", "van", "wes", "xan", "yor", "zel"};

std::string caseStyle(std::string word, int style) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    char& c = word[i];
    bool upper = style == 1 || (style == 0 && i == 0);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return word;
}

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Most composers hold 5 to 25 tunes, a few dozen to a hundred, a few several hundred.
int composerSize(Random& random) {
  // 92 rolls in 100 give the small size, 6 the middle and 2 the large. That averages about 24
  // tunes, so 60000 tunes need roughly 2500 composers.
  int roll = random.range(0, 99);
  if (roll < 92) return random.range(5, 25);
  if (roll < 98) return random.range(26, 100);
  return random.range(150, 450);
}

struct Parent {
  std::string path;
  std::set<std::string> taken;  // lower-cased names already used
};

// The letter directories under a top-level directory, by first letter of a name.
std::size_t letterIndex(const std::string& name) {
  char c = lowered(name)[0];
  return c >= 'a' && c <= 'z' ? static_cast<std::size_t>(c - 'a') : 0;
}

std::string uniqueName(Random& random, std::set<std::string>& taken, int words,
                       const char* suffix) {
  // Draws again until the lower-cased name is new to taken. The suffix is part of the key, so
  // "Hol.sid" and "HOL.SID" clash.
  for (;;) {
    std::string name = makeWords(random.next(), words) + suffix;
    if (taken.insert(lowered(name)).second) return name;
  }
}

void addComposer(CollectionModel& model, Random& random, Parent& parent, const std::string& name,
                 int size) {
  TuneDirectory dir;
  dir.path = parent.path + "/" + name;
  std::set<std::string> names;
  for (int i = 0; i < size; ++i) {
    TuneEntry tune;
    tune.name = uniqueName(random, names, random.range(1, 3), random.chance(3) ? ".SID" : ".sid");
    tune.rsid = random.chance(10);
    tune.packed = random.chance(1);
    // 126 is the 0x7C header plus two load address bytes, so an unpacked file with that header has
    // 1024 to 8192 bytes in all; with the version 1 header it is 6 bytes shorter.
    tune.dataLength = static_cast<std::uint32_t>(random.range(1024, 8192) - 126);
    tune.seed = static_cast<std::uint32_t>(random.next());
    dir.tunes.push_back(tune);
  }
  model.tuneCount += dir.tunes.size();
  model.tuneDirectories.push_back(std::move(dir));
}

void putWord(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// Replaces as many characters as it inserts, so later offsets stay put. The limit of 31 leaves a
// zero at the end of each 32-byte text field.
void putText(std::string& bytes, std::size_t at, const std::string& text) {
  bytes.replace(at, std::min<std::size_t>(text.size(), 31), text.substr(0, 31));
}

bool makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

// The search starts at 1 to step over the slash of an absolute path: "/a/b" makes "/a", then
// "/a/b".
bool makeDirs(const std::string& path) {
  // Every directory above path first, as mkdir -p makes them.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (!makeDir(path.substr(0, slash))) return false;
  }
  return makeDir(path);
}

namespace {

bool writeDocuments(const std::string& root) {
  std::string docs = root + "/DOCUMENTS";
  if (!makeDir(docs) || !makeDir(root + "/Brannock_Ivo")) return false;
  std::string release = "ZOMA - the synthetic benchmark collection\n\nRelease " +
                        std::string(kPreviousRelease) + "\n\nTunes by composer.\n";
  if (!writeWholeFile(docs + "/zo_sids.txt", release)) return false;
  // Stops one short of kUpdateNumber: that script belongs to the generated update, whose plan
  // copies it into DOCUMENTS under a name that must still be free.
  for (int n = 1; n < kUpdateNumber; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "/Update%02d.zom", n);
    std::string script = "#PreviousVersion: 0." + std::to_string(n) + "\nTITLE\nMUSICIANS/x.sid\nx\n";
    if (!writeWholeFile(docs + name, script)) return false;
  }
  return writeWholeFile(root + "/Brannock_Ivo/Readme.txt", "Marker directory.\n");
}

}  // namespace

std::string makeWords(std::uint64_t seed, int words) {
  // A generator of its own, so the caller spends one draw on a name however many syllables it
  // takes.
  Random random(seed);
  int style = random.range(0, 9) < 7 ? 0 : (random.chance(50) ? 1 : 2);
  std::string name;
  for (int w = 0; w < words; ++w) {
    std::string word;
    for (int s = random.range(1, 3); s > 0; --s) word += kSyllables[random.range(0, 25)];
    if (w > 0) name += '_';
    name += caseStyle(word, style);
  }
  return name;
}

CollectionModel buildCollection(int tuneCount) {
  CollectionModel model;
  Random random(20240611);
  const char* const tops[] = {"MUSICIANS", "GAMES", "DEMOS"};
  std::vector<Parent> parents[3];
  for (int t = 0; t < 3; ++t) {
    model.plainDirectories.push_back(tops[t]);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      Parent parent;
      parent.path = std::string(tops[t]) + "/" + letter;
      model.plainDirectories.push_back(parent.path);
      parents[t].push_back(parent);
    }
  }
  // The last composer is cut to what is left, so the count is met exactly: with 59990 of 60000
  // made, a size of 18 becomes 10.
  while (model.tuneCount < static_cast<std::size_t>(tuneCount)) {
    int top = random.range(0, 9) < 8 ? 0 : random.range(1, 2);
    int size = composerSize(random);
    size = std::min<int>(size, tuneCount - static_cast<int>(model.tuneCount));
    std::string name = makeWords(random.next(), 2);
    Parent& parent = parents[top][letterIndex(name)];
    // A clash drops this round's draws and starts over. The same composer name may still occur
    // under another top-level directory.
    if (!parent.taken.insert(lowered(name)).second) continue;
    addComposer(model, random, parent, name, size);
  }
  return model;
}

std::string tuneBytes(const TuneEntry& tune) {
  Random random(tune.seed);
  bool versionOne = !tune.rsid && random.chance(6);
  std::size_t headerSize = versionOne ? 0x76 : 0x7C;
  std::string bytes(headerSize, '\0');
  bytes.replace(0, 4, tune.rsid ? "RSID" : "PSID");
  putWord(bytes, 0x04, versionOne ? 1 : 2);
  putWord(bytes, 0x06, static_cast<std::uint16_t>(headerSize));
  // The load address field at 0x08 stays zero, which in these formats means that the address leads
  // the data, low byte first. RSID also requires a zero play address and speed; its init address
  // here is 0x0801 + 13 = 0x080E.
  std::uint16_t load = tune.rsid ? 0x0801 : 0x1000;
  putWord(bytes, 0x0A, static_cast<std::uint16_t>(load + (tune.rsid ? 13 : 0)));
  putWord(bytes, 0x0C, tune.rsid ? 0 : 0x1003);
  int songs = random.range(1, 12);
  putWord(bytes, 0x0E, static_cast<std::uint16_t>(songs));
  putWord(bytes, 0x10, 1);
  if (!tune.rsid) putWord(bytes, 0x12, static_cast<std::uint16_t>(random.range(0, 1)));
  putText(bytes, 0x16, makeWords(random.next(), 2));
  putText(bytes, 0x36, makeWords(random.next(), 2));
  putText(bytes, 0x56, std::to_string(random.range(1982, 2024)) + " " + makeWords(random.next(), 1));
  // Clock in bits 2 and 3, SID model in bits 4 and 5: draws of 1 and 2 give 4 + 32 = 0x24. A
  // version 1 header ends at 0x76 and has no room for this word.
  if (!versionOne) putWord(bytes, 0x76, static_cast<std::uint16_t>(4 * random.range(0, 3) + 16 * random.range(0, 3)));
  bytes += static_cast<char>(load & 0xFF);
  bytes += static_cast<char>(load >> 8);
  // Code-like data: short repeated patterns with noise, so packing has work to do.
  std::uint64_t pattern = random.next();
  for (std::uint32_t i = 0; i < tune.dataLength; ++i) {
    std::uint8_t byte = static_cast<std::uint8_t>(pattern >> ((i % 8) * 8));
    if (random.chance(25)) byte = static_cast<std::uint8_t>(random.next());
    bytes += static_cast<char>(byte);
  }
  if (!tune.packed) return bytes;
  // The seed also chooses the efficiency table, from 1 to 4: seed 10 gives 1 + 2 = 3.
  return zoma::testing::packPP20(bytes, 1 + static_cast<int>(tune.seed % 4));
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // One test covers opening, writing and the flush in close, as the stream keeps its error state.
  if (out) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

bool writeCollection(const CollectionModel& model, const std::string& root) {
  if (!makeDirs(root) || !writeDocuments(root)) return false;
  // makeDir creates a single level, so this relies on the list having parents first, and the
  // composer directories have to come after it.
  for (const std::string& dir : model.plainDirectories)
    if (!makeDir(root + "/" + dir)) return false;
  for (const TuneDirectory& dir : model.tuneDirectories) {
    if (!makeDir(root + "/" + dir.path)) return false;
    for (const TuneEntry& tune : dir.tunes)
      if (!writeWholeFile(root + "/" + dir.path + "/" + tune.name, tuneBytes(tune))) return false;
  }
  return true;
}

}  // namespace zoma::bench
