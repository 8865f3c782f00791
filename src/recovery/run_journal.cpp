#include "recovery/run_journal.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "journal/file_hash.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "run/run_state.h"

namespace zoma {
namespace {

// The journal path of a path of the run ("../x" or a name in the update
// directory), written as stored; empty for one that is not in the collection.
std::string journalPathOfRun(const RunState& state, const char* path) {
  std::string_view text = path;
  bool inMain = text.rfind("../", 0) == 0;
  std::string absolute = state.mainDir + (inMain ? "/" : std::string("/") + kUpdateDirName + "/") +
                         std::string(text.substr(inMain ? 3 : 0));
  return journalPathOf(state.disk, state.mainDir, false, absolute);
}

// The size and FNV-1a 64 hash of the file path; those of no bytes where it
// cannot be read.
void hashFile(Disk& disk, const char* path, std::uint64_t& size, std::uint64_t& hash) {
  LeftBehind contents = contentsOf(disk, path);
  bool read = contents.kind == LeftBehind::kFile;
  size = read ? contents.size : 0;
  hash = read ? contents.hash : kFnvStart;
}

}  // namespace

std::string runJournalFile() { return JournalPlace("../").file(); }

JournalRecord beginRecordOf(RunState& state) {
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  EntryStatus main = state.disk.status("..", true);
  begin.numbers[0] = main.device;
  begin.numbers[1] = main.inode;
  begin.path = journalPathOfRun(state, state.scriptPath.text());
  hashFile(state.disk, state.scriptPath.text(), begin.numbers[2], begin.numbers[3]);
  begin.errors = journalPathOfRun(state, state.errorsName.text());
  begin.updateNumber = state.updateNumber;
  return begin;
}

}  // namespace zoma
