#ifndef ZOMA_PLATFORM_ARCHIVE_FILE_H_
#define ZOMA_PLATFORM_ARCHIVE_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace zoma {

// What the archive reader needs of the system: an update archive opened for
// libarchive to read by descriptor, and the character set names are given in.

// An update archive open for reading; closed when destroyed.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Opens path, which must be a regular file; false with why ("it cannot be
  // opened: " and the system's text, or "it is not a regular file").
  bool open(const char* path, std::string& why);
  int descriptor() const { return fd_; }
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// While one lives, the calling thread's character set is UTF-8: a format that
// stores names as characters (7z, a zip entry flagged UTF-8) then gives them
// in UTF-8 instead of failing to convert them to the C locale's ASCII. Where
// the system has no UTF-8 locale it changes nothing.
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  struct Locales;
  std::unique_ptr<Locales> locales_;
};

}  // namespace zoma

#endif  // ZOMA_PLATFORM_ARCHIVE_FILE_H_
