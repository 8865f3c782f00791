// Demo helper: "make DIR" writes a small generated collection with an update
// archive unpacked into Tunebank/update; "show DIR" lists a collection's tree
// (without dot-entries) with the header fields of every tune, so the effect of
// an update is visible.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "tune/sid_tune.h"

namespace fs = std::filesystem;

namespace {

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// A version-2 PSID file: 124-byte header, load address in front of the data.
std::string psid(const std::string& name, const std::string& author, const std::string& released,
                 std::uint16_t songs, std::uint16_t flags) {
  std::string bytes(0x7C, '\0');
  bytes.replace(0, 4, "PSID");
  put16(bytes, 0x04, 2);
  put16(bytes, 0x06, 0x7C);
  put16(bytes, 0x0A, 0x1000);
  put16(bytes, 0x0C, 0x1003);
  put16(bytes, 0x0E, songs);
  put16(bytes, 0x10, 1);
  bytes.replace(0x16, name.size(), name);
  bytes.replace(0x36, author.size(), author);
  bytes.replace(0x56, released.size(), released);
  put16(bytes, 0x76, flags);
  bytes += std::string("\x00\x10", 2);
  for (int i = 0; i < 512; ++i) bytes += static_cast<char>((i * 7 + name.size()) & 0xFF);
  return bytes;
}

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

const char* kScript = R"(#PreviousVersion: 5.2
#ResultingVersion: 5.3
; ZOMA update 5 (demo): a new composer, moved and fixed tunes, corrected credits.

MKDIR
; A new composer gets a directory.
musicians/c/Cedar_Cy

MOVE
; A new tune arrives from the update archive (note the other separator and case).
update/New_Arrival.sid
MUSICIANS\C\CEDAR_CY\
; Alder's demo tune was really by Cedar, and gets a better name.
musicians/a/alder_ann/OLD_DEMO.SID
musicians/c/cedar_cy/First_Demo.sid

REPLACE
; A fixed version of Bouncer replaces the old one.
update/Bouncer.sid
musicians/b/birch_bo/

DELETE
; Twin.sid was a duplicate.
musicians/a/alder_ann/twin.sid
; Deliberate failure for the demo: this tune does not exist, so the run ends
; with one record in Errors05.zom and the script stays in update/.
musicians/a/alder_ann/Missing_Tune.sid

TITLE
musicians/a/alder_ann/morning_tune.sid
Morning Tune (Remix)

AUTHOR
musicians/c/cedar_cy/first_demo.sid
Cy Cedar

CREDITS
musicians/b/birch_bo/bouncer.sid
*
Bo Birch & Cy Cedar
1988 Demo Group

CLOCK
musicians/a/alder_ann/morning_tune.sid
NTSC
)";

int make(const fs::path& dir) {
  fs::remove_all(dir);
  fs::path root = dir / "Tunebank";
  write(root / "DOCUMENTS/zo_sids.txt", "ZOMA - the demo collection\n\nRelease 5.2\n");
  write(root / "DOCUMENTS/Update04.zom", "; the previous update\n");
  write(root / "Brannock_Ivo/Warp_Drive.sid", psid("Warp Drive", "Ivo Brannock", "1986 Ivo", 2, 0x14));
  fs::path alder = root / "MUSICIANS/A/Alder_Ann";
  write(alder / "Morning_Tune.sid", psid("Morning Tune", "Ann Alder", "1985 Ann", 1, 0x14));
  write(alder / "Old_Demo.sid", psid("Old Demo", "Ann Alder", "1987 Ann", 3, 0x04));
  write(alder / "Twin.sid", psid("Morning Tune", "Ann Alder", "1985 Ann", 1, 0x14));
  write(root / "MUSICIANS/B/Birch_Bo/Bouncer.sid", psid("Bouncer", "Bo Birch", "1988", 1, 0x04));
  fs::create_directories(root / "MUSICIANS/C");
  write(root / "update/Update05.zom", kScript);
  write(root / "update/New_Arrival.sid", psid("New Arrival", "Cy Cedar", "1989 Cy", 4, 0x24));
  write(root / "update/Bouncer.sid", psid("Bouncer (fixed)", "Bo Birch", "1988", 2, 0x04));
  std::printf("Demo collection written to %s\n", root.c_str());
  return 0;
}

const char* clockName(int clock) {
  static const char* names[] = {"unknown", "PAL", "NTSC", "any"};
  return names[clock & 3];
}

// Lists the collection as its user sees it: the tool keeps its journal
// (.zoma-journal) and its temporary files under dot-names, which are left out
// as ls leaves them out.
int show(const fs::path& root) {
  std::vector<fs::path> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& path : entries) {
    std::string relative = fs::relative(path, root).string();
    if (fs::is_directory(path)) {
      std::printf("  %s/\n", relative.c_str());
    } else if (path.extension() == ".sid") {
      zoma::mySidTune tune(zoma::systemDisk(), path.c_str(), 0);
      std::printf("  %-40s \"%s\" by \"%s\" (%s), %u song(s), clock %s\n", relative.c_str(),
                  tune.creditStrings[0], tune.creditStrings[1], tune.creditStrings[2], tune.songs,
                  clockName(tune.clock));
    } else {
      std::printf("  %s\n", relative.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") return make(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "show") return show(argv[2]);
  std::fprintf(stderr, "usage: zoma-demo make DIR | zoma-demo show DIR\n");
  return 2;
}
