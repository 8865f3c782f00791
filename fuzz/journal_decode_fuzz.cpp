// Feeds arbitrary bytes to the journal reader as if they were the journal left
// by an interrupted update. A journal that is accepted must hold only safe
// paths and must be exactly what writing its records gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "journal/journal_format.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zoma::Journal journal;
  std::string problem;
  if (!zoma::decodeJournal(text, journal, problem)) {
    check(!problem.empty());
    return 0;
  }
  check(!journal.records.empty() && journal.records.front().type == zoma::JournalRecord::kBegin);
  std::string written;
  for (std::size_t i = 0; i < journal.records.size(); ++i) {
    const zoma::JournalRecord& record = journal.records[i];
    check(journal.offsets[i] == written.size());
    if (record.type != zoma::JournalRecord::kItem && record.type != zoma::JournalRecord::kFinish)
      check(zoma::isSafeJournalPath(record.path));
    written += zoma::encodeRecord(record);
  }
  check(written == text.substr(0, journal.length));
  return 0;
}
