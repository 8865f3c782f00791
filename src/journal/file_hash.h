#ifndef ZOMA_JOURNAL_FILE_HASH_H_
#define ZOMA_JOURNAL_FILE_HASH_H_

#include <cstdint>

#include "journal/journal_format.h"

namespace zoma {

class Disk;
class InputFile;

// The size and FNV-1a 64 hash of every byte of in, read in blocks, so that a
// file of any length costs no memory; false on a read error.
[[nodiscard]] bool hashContents(InputFile& in, std::uint64_t& size, std::uint64_t& hash);

// What the regular file path holds, as a journal records what a change left:
// a LeftBehind of kind kFile; of kind kUnknown when it cannot be opened or read.
LeftBehind contentsOf(Disk& disk, const char* path);

// True when path is a regular file holding exactly what left describes (of
// kind kFile), read whole.
[[nodiscard]] bool holds(Disk& disk, const char* path, const LeftBehind& left);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_FILE_HASH_H_
