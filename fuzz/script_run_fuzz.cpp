// Runs arbitrary bytes as an update script, through the script reader and the
// command loop, against a small collection made afresh for every input. Nothing
// may crash, and nothing outside the collection may change.

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fs/disk.h"
#include "tune/release.h"
#include "fs/file_ops.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"
#include "script/text_file.h"

namespace {

// The temporary directory that holds the collection and, beside it, outside.txt.
// LLVMFuzzerInitialize makes it once; it is removed at exit.
std::string baseDir;
std::string startDir;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "script_run_fuzz: %s\n", what);
    std::abort();
  }
}

void put(const std::string& path, const void* bytes, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0, "cannot write the collection");
  check(size == 0 || ::write(fd, bytes, size) == static_cast<ssize_t>(size), "short write");
  ::close(fd);
}

void put(const std::string& path, const std::string& text) { put(path, text.data(), text.size()); }

// A one-song PSID tune: 124-byte header, load address, a little data.
std::string tune(const char* name) {
  std::string bytes(0x7C, '\0');
  bytes.replace(0, 4, "PSID");
  // Header numbers are big-endian, so one low byte sets version 2 here and data offset 0x7C below.
  // The load address at 8 stays zero, which means that the first two data bytes give it, low byte
  // first: 00 10 is 0x1000. Init is 0x1000 and play 0x1003.
  bytes[5] = 2;
  bytes[7] = 0x7C;
  bytes[0x0A] = 0x10;
  bytes[0x0C] = 0x10;
  bytes[0x0D] = 0x03;
  bytes[0x0F] = 1;
  bytes[0x11] = 1;
  bytes.replace(0x16, std::string(name).size(), name);
  // The length 2 is needed because the literal starts with a zero byte and would otherwise count
  // as empty. The file comes to 124 + 2 + 200 = 326 bytes.
  bytes += std::string("\x00\x10", 2) + std::string(200, '\x60');
  return bytes;
}

void makeCollection(const std::string& root) {
  // Parents come before their children. mkdir fails on an existing directory, so a tree left over
  // from the previous input aborts here.
  for (const char* dir : {"", "/update", "/DOCUMENTS", "/Brannock_Ivo", "/MUSICIANS", "/MUSICIANS/A",
                          "/MUSICIANS/B"})
    check(::mkdir((root + dir).c_str(), 0755) == 0, "cannot make the collection");
  put(root + "/DOCUMENTS/zo_sids.txt", "Release 5.2\n");
  put(root + "/MUSICIANS/A/Tune.sid", tune("Tune"));
  put(root + "/MUSICIANS/A/Other.SID", tune("Other"));
  put(root + "/MUSICIANS/B/text.txt", "not a tune");
  put(root + "/update/New.sid", tune("New"));
  // A link back up inside the collection: paths through it may loop, never leave.
  check(::symlink("..", (root + "/MUSICIANS/A/up").c_str()) == 0, "cannot make the link");
}

int removeEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// FTW_DEPTH visits a directory after its contents, so remove can find it empty; FTW_PHYS hands
// over the link "up" itself instead of following it.
void removeTree(const std::string& path) { ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

int countLines(const char* path) {
  zoma::TextFile reader(zoma::systemDisk(), path);
  int count = 0;
  while (!reader.isEOF()) {
    reader.readLine();
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zoma-script-fuzz-XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  baseDir = pattern;
  char cwd[4096];
  check(::getcwd(cwd, sizeof cwd) != nullptr, "getcwd");
  startDir = cwd;
  // The progress counter goes to standard output; keep the fuzzer's log readable.
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::close(null);
  std::atexit([] { removeTree(baseDir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string root = baseDir + "/Tunebank";
  std::string outside = baseDir + "/outside.txt";
  makeCollection(root);
  put(outside, "must not change");
  put(root + "/update/Update01.zom", data, size);
  check(::chdir((root + "/update").c_str()) == 0, "chdir");

  {
    zoma::Disk& disk = zoma::systemDisk();
    // The input's size picks the settings, so the same input replays the same way: 6 bytes give
    // release 52 with the end check skipped, 7 bytes give release 39 with the check kept.
    zoma::Release release = size % 2 == 0 ? 52 : 39;
    int lines = countLines("Update01.zom");
    zoma::TextFile script(disk, "Update01.zom");
    zoma::FsStatus error;
    std::unique_ptr<zoma::OutputFile> errorFile = disk.createFile("Errors01.zom", 0664, false, error);
    zoma::ErrorLog errors(errorFile.get(), release);
    static char copyBuffer[zoma::kCopyBufferSize];
    zoma::ScriptRun run(disk, script, errors, copyBuffer, release);
    run.skipPrematureEndCheck = size % 3 == 0;
    zoma::runScript(run, lines);
  }

  // Leave the update directory before removeTree deletes it; the next input starts from a
  // directory that still exists.
  check(::chdir(startDir.c_str()) == 0, "chdir back");
  struct stat info;
  // 15 is the length of "must not change".
  check(::stat(outside.c_str(), &info) == 0 && info.st_size == 15, "a file outside the collection changed");
  removeTree(root);
  // This rmdir is meant to fail, because outside.txt is still in baseDir. It must therefore run
  // before the unlink below.
  check(::rmdir(baseDir.c_str()) != 0, "the collection's parent was emptied");
  ::unlink(outside.c_str());
  return 0;
}
