#ifndef ZOMA_TESTING_ARCHIVE_BUILDER_H_
#define ZOMA_TESTING_ARCHIVE_BUILDER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace zoma::testing {

// One entry of an archive made for a test; the name is stored byte for byte.
struct ArchiveSpec {
  enum Kind { kFile, kDirectory, kSymlink, kHardlink, kFifo, kCharDevice };
  std::string name;
  std::string bytes;   // a file's contents
  Kind kind = kFile;
  std::string target;  // a link's
  mode_t permissions = 0644;
};

// kZipStored: a zip whose files are stored as they are, not deflated.
enum class ArchiveFormat { kZip, kZipStored, kTarGz, kSevenZip };

// The bytes of an archive holding entries, in order, written with libarchive's
// writer (which, unlike the archiving programs, stores whatever it is given:
// absolute names, "..", links and devices). With a passphrase, a zip's files
// are encrypted (traditional PKWARE encryption).
std::string buildArchive(ArchiveFormat format, const std::vector<ArchiveSpec>& entries,
                         const std::string& passphrase = "");

// Shorthands for the usual entries.
inline ArchiveSpec fileEntry(const std::string& name, const std::string& bytes, mode_t permissions = 0644) {
  return {name, bytes, ArchiveSpec::kFile, "", permissions};
}
inline ArchiveSpec directoryEntry(const std::string& name) { return {name, "", ArchiveSpec::kDirectory, "", 0755}; }

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_ARCHIVE_BUILDER_H_
