// The I/O floor of an update: replays the plan written by zoma-bench-generate
// (see update_script.h) with exact paths and no lookups, from the update
// directory as working directory. Each operation is the least that the update
// needs on disk: tune rewrites read the file, write a temporary file beside it
// and rename it over the original, as the tool does; copies read and write in
// 16384-byte blocks. Exit status 1 at the first operation that fails.
//
// With --journaled, the floor of an update that finds its paths in any letter
// case and can be undone: each directory on an operation's path is also read
// whole the first time it is named (as if every listing were kept for the
// whole run, in unbounded memory), and before a file is replaced or removed a
// record goes to a journal file and the old file gets a second name in (or, when
// removed, moves into) ../.zoma-journal.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

char block[16384];
std::vector<char> image;
bool journaled = false;
int journal = -1;
long kept = 0;
std::unordered_set<std::string> listed;

bool readDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (::readdir(dir) != nullptr) {
  }
  ::closedir(dir);
  return true;
}

// Reads each directory on path ("../A/B/file": "..", "../A", "../A/B") once.
bool listDirectoriesOf(const char* path) {
  std::string text(path);
  for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
    std::string dir = text.substr(0, slash);
    if (listed.insert(dir).second && !readDirectory(dir)) return false;
  }
  return true;
}

// Records the change and keeps the old file in the journal directory.
bool keep(const char* path, bool move) {
  char record[4200];
  int length = std::snprintf(record, sizeof record, "00000000 keep %s %ld\n", path, ++kept);
  if (::write(journal, record, static_cast<size_t>(length)) != length) return false;
  std::snprintf(record, sizeof record, "../.zoma-journal/%ld", kept);
  return (move ? ::rename(path, record) : ::link(path, record)) == 0;
}

bool writeAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd, data, count);
    if (put <= 0) return false;
    data += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

bool copy(const char* from, const char* to) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t got; ok && (got = ::read(in, block, sizeof block)) > 0;) ok = writeAll(out, block, static_cast<size_t>(got));
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

// Reads the tune, changes a byte of its name field, writes it to a temporary
// file in the same directory and renames that over the tune.
bool rewrite(const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || ::fstat(in, &info) != 0) return false;
  image.resize(static_cast<size_t>(info.st_size));
  bool ok = ::read(in, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  ::close(in);
  if (!ok || image.size() < 0x20) return false;
  image[0x16] = static_cast<char>(image[0x16] ^ 1);
  if (journaled && !keep(path, false)) return false;
  char temp[4096];
  const char* slash = std::strrchr(path, '/');
  std::snprintf(temp, sizeof temp, "%.*s/.floor-%d.tmp", static_cast<int>(slash - path), path, static_cast<int>(::getpid()));
  int out = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
  if (out < 0) return false;
  ok = writeAll(out, image.data(), image.size());
  ok = ::close(out) == 0 && ok;
  return ok && ::rename(temp, path) == 0;
}

bool perform(char* line) {
  char* second = std::strchr(line, ' ');
  if (second == nullptr) return false;
  *second++ = '\0';
  char* third = std::strchr(second, ' ');
  if (third != nullptr) *third++ = '\0';
  if (journaled && !(listDirectoriesOf(second) && (third == nullptr || listDirectoriesOf(third)))) return false;
  switch (line[0]) {
    case 'E': {
      int fd = ::open(second, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
      return fd >= 0 && ::close(fd) == 0;
    }
    case 'R': return rewrite(second);
    case 'M': return ::mkdir(second, 0777) == 0;
    case 'C': return third != nullptr && copy(second, third);
    case 'U': return journaled ? keep(second, true) : ::unlink(second) == 0;
    case 'D': return ::rmdir(second) == 0;
    default: return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  journaled = argc == 3 && std::strcmp(argv[2], "--journaled") == 0;
  if (argc != 2 && !journaled) {
    std::fprintf(stderr, "usage: %s PLAN [--journaled] (run from the update directory)\n", argv[0]);
    return 2;
  }
  if (journaled) {
    if (::mkdir("../.zoma-journal", 0777) != 0) return 1;
    journal = ::open("../.zoma-journal/journal", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (journal < 0) return 1;
  }
  std::FILE* plan = std::fopen(argv[1], "r");
  if (plan == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  char line[8192];
  long count = 0;
  while (std::fgets(line, sizeof line, plan) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    ++count;
    if (!perform(line)) {
      std::fprintf(stderr, "operation %ld failed: %s\n", count, line);
      return 1;
    }
  }
  std::fclose(plan);
  return 0;
}
