// Loads arbitrary bytes as a tune file (plain or PowerPacker data), checks the
// loaded object's invariants, and for a loaded tune saves an edited copy and
// loads that back: every tune the tool saves must load again unchanged.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fs/disk.h"
#include "tune/release.h"
#include "tune/sid_tune.h"

namespace {

std::string workDir;

void removeWorkDir() {
  ::unlink((workDir + "/in.sid").c_str());
  ::unlink((workDir + "/out.sid").c_str());
  ::rmdir(workDir.c_str());
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "tune_load_fuzz: %s\n", what);
    std::abort();
  }
}

// Returns false instead of aborting, so an input that cannot be stored is skipped and not reported
// as a finding.
bool writeInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  return ::close(fd) == 0 && ok;
}

void checkLoaded(const zoma::sidTune& tune) {
  check(tune.songs >= 1 && tune.songs <= 256, "songs out of range");
  check(tune.startSong >= 1 && tune.startSong <= tune.songs, "start song out of range");
  check(tune.dataStart <= tune.imageLength, "data start past the image");
  check(tune.dataLength == tune.imageLength - tune.dataStart, "data length");
  // Compares two truth values, so it fails both for an RSID tune with another text and for another
  // tune with the RSID text.
  check((tune.compatibility == 2) == (std::strcmp(tune.formatText, "Real C64 one-file format (RSID)") == 0),
        "RSID flag and format text disagree");
  // 31 characters and a terminating zero fill the 32 bytes that a PSID header has for a credit.
  for (const auto& text : tune.creditStrings) check(std::strlen(text) <= 31, "credit string too long");
}

// Changes the title of the tune it is given, saves that and compares a fresh load with the object
// in memory. It expects a tune that loaded successfully.
void checkRoundTrip(zoma::sidTune& tune) {
  std::string out = workDir + "/out.sid";
  std::strcpy(tune.creditStrings[0], "Fuzzed title");
  check(tune.saveToFile(out.c_str(), true), "save failed");
  // Loads with the release the tune already carries, so that both objects are read under the same
  // one.
  zoma::mySidTune again(zoma::systemDisk(), out.c_str(), tune.collectionRelease);
  check(again.status, "saved tune does not load");
  check(std::strcmp(again.creditStrings[0], "Fuzzed title") == 0, "title lost");
  check(again.loadAddress == tune.loadAddress && again.initAddress == tune.initAddress,
        "addresses changed");
  check(again.songs == tune.songs && again.startSong == tune.startSong, "songs changed");
  // Each side is compared from its own dataStart, so the data may sit at different offsets in the
  // two images. The lengths are compared first, which keeps memcmp within both.
  check(again.dataLength == tune.dataLength &&
            std::memcmp(again.image + again.dataStart, tune.image + tune.dataStart, tune.dataLength) == 0,
        "data changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/zoma-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  workDir = pattern;
  std::atexit(removeWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string in = workDir + "/in.sid";
  if (!writeInput(in, data, size)) return 0;
  // Both forms of the writer's flags word get exercised.
  zoma::mySidTune tune(zoma::systemDisk(), in.c_str(), size % 2 == 0 ? 52 : 0);
  // A refused input ends here: the checks below hold only for a loaded tune. The format text must
  // still be "N/A" after a failure.
  if (!tune.status) {
    check(std::strcmp(tune.formatText, "N/A") == 0, "failed load keeps a format text");
    return 0;
  }
  checkLoaded(tune);
  checkRoundTrip(tune);
  return 0;
}
