#ifndef ZOMA_ARCHIVE_ARCHIVE_READER_H_
#define ZOMA_ARCHIVE_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/disk_types.h"

namespace zoma {

// One entry of an archive that passed the checks of readArchive.
struct ArchiveItem {
  std::string path;  // entryPath() of its stored name; never empty
  bool directory = false;
  std::uint64_t size = 0;  // a file's bytes, as read

  bool operator==(const ArchiveItem&) const = default;
};

// What one reading of an archive found, in the archive's order.
struct ArchiveListing {
  std::vector<ArchiveItem> items;
  std::uint64_t archiveBytes = 0;   // the archive's own size
  std::uint64_t unpackedBytes = 0;  // every file's bytes together
};

// Receives the entries of an archive as they are read.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  // A directory entry; false stops the reading, with why set.
  virtual bool directory(const std::string& path, std::string& why) = 0;
  // A whole file and the permission bits the archive gives it (0 when it
  // gives none); false stops the reading, with why set.
  virtual bool file(const std::string& path, std::string_view bytes, Permissions permissions, std::string& why) = 0;
  // done of the archive's total bytes have been read.
  virtual void progress(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
};

// An archive may unpack to kExpansionLimit times its own size and
// kExpansionSlack bytes more (what a small archive's headers and a short,
// well-packed text take); beyond that it is taken for a zip bomb. A ZOMA
// update, tunes and texts, packs to a half or a fifth of its size.
constexpr std::uint64_t kExpansionLimit = 64;
constexpr std::uint64_t kExpansionSlack = std::uint64_t{1} << 20;
// No update holds more entries than this; a million tiny ones is an attack.
constexpr std::size_t kMostEntries = 100000;

// Reads the archive file at path through once, from its first entry to its
// end, with every check made on the way: each entry's name (entryPath), its
// kind (only regular files and directories: no links, devices or pipes), no
// encryption, its data complete and undamaged (the checksums the format
// keeps), at most kMostEntries entries, and the unpacked bytes within the
// expansion limit (counted as they are unpacked: sizes in headers are not
// trusted). Reads zip (through its central directory, so that a zip cut short
// is refused), 7z, lha/lzh, rar, tar and cpio, bare or packed with gzip,
// bzip2, xz, lzma, lzip, zstd or compress. Entry names are taken byte for
// byte where the format stores bytes, in UTF-8 where it stores characters.
// With a sink, hands it each entry (files whole, so that it holds at most one
// file's bytes at a time); without one, only reads. True with listing filled;
// false with why set to a phrase for "Cannot apply ``x'': <why>."
bool readArchiveFile(const char* path, ArchiveSink* sink, ArchiveListing& listing, std::string& why);

// The same for an archive held in memory.
bool readArchiveBytes(std::string_view bytes, ArchiveSink* sink, ArchiveListing& listing, std::string& why);

}  // namespace zoma

#endif  // ZOMA_ARCHIVE_ARCHIVE_READER_H_
