#ifndef ZOMA_JOURNAL_JOURNAL_FORMAT_H_
#define ZOMA_JOURNAL_JOURNAL_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zoma {

// The journal of an update: a text file of one record a line, each line
// "<8 hex digits> <record>\n", where the digits are the FNV-1a hash (32 bits)
// of "<record>". Fields are separated by one space; paths are written with
// "\\" as "\\\\", " " as "\\s" and a line feed as "\\n". Paths are relative to
// the collection's main directory and never hold "." or ".." components.
//
//   begin 1 <device> <inode> <script> <size> <hash> <errors> <number>
//                     the run: the main directory's device and inode, the
//                     script (its path, size and FNV-1a 64 hash), the error
//                     file's path and the update number; always the first line
//   item <line> <keyword> <errorBytes> <errorCount>
//                     an item (line 0: the finish) starts; the error file then
//                     held errorBytes bytes and errorCount records
//   absent <path> [<left>]
//                     path is about to be created; it did not exist
//   keep <path> <n> [<left>]
//                     path's old contents are kept as file n of the journal
//                     directory before it is replaced or removed
//   mkdir <path>      a directory is about to be created
//   rmdir <path>      an empty directory is about to be removed
//   finish <status> [<errors> <time>]
//                     the run ended with this exit status, having counted
//                     errors records, at time (seconds since 1970, UTC); the
//                     journal now only serves to undo it
//
// <left> is what the change leaves at path: "<size> <hash>" for a file of
// size bytes whose FNV-1a 64 hash is hash, "-" for nothing (a removal; keep
// records only). Undo compares it with what path holds, to tell a change made
// since. Journals written before these fields existed lack them, as does a
// file the run creates and writes itself (its contents are not known when its
// record is written): undo then takes the change back without comparing.
//
// Every record is written before the change it describes.

// What a change of an absent or keep record leaves at its path.
struct LeftBehind {
  enum Kind { kUnknown, kFile, kNothing };
  Kind kind = kUnknown;
  std::uint64_t size = 0;  // kFile
  std::uint64_t hash = 0;  // kFile: FNV-1a 64 of the contents
};

struct JournalRecord {
  enum Type { kBegin, kItem, kAbsent, kKeep, kMkdir, kRmdir, kFinish };
  Type type = kBegin;
  std::string path;                 // absent, keep, mkdir, rmdir; begin: the script
  std::string errors;               // begin: the error file
  std::uint64_t numbers[4] = {};    // begin: device, inode, size, hash; item: line,
                                    // keyword, errorBytes, errorCount; keep: n;
                                    // finish: status, errors, time
  int updateNumber = 0;             // begin
  LeftBehind left;                  // absent, keep
  bool counted = false;             // finish: errors and time are known
};

// The line of a record, "\n" included.
std::string encodeRecord(const JournalRecord& record);

// Decodes one line (without its line end) into record; false when its hash
// or its fields are wrong.
[[nodiscard]] bool decodeLine(std::string_view line, JournalRecord& record);

// A journal read back. Outside input: every line is checked.
struct Journal {
  std::vector<JournalRecord> records;
  std::vector<std::uint64_t> offsets;  // where each record's line starts
  std::uint64_t length = 0;            // bytes of the complete lines
  bool finished() const { return !records.empty() && records.back().type == JournalRecord::kFinish; }
};

// Decodes a whole journal. A last line without its line end (a write cut short)
// is dropped. False, with problem telling the line and what is wrong, for
// anything else that is not a well-formed journal: a damaged line, an unknown
// record, a path that is absolute or holds "." or "..", no begin record first,
// a record after finish.
[[nodiscard]] bool decodeJournal(std::string_view text, Journal& journal, std::string& problem);

// FNV-1a, 64 bits, continued from hash (start with kFnvStart).
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;
std::uint64_t fnv64(std::string_view bytes, std::uint64_t hash = kFnvStart);

// True for a relative path of non-empty components other than "." and "..".
bool isSafeJournalPath(std::string_view path);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_JOURNAL_FORMAT_H_
