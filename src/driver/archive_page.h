#ifndef ZOMA_DRIVER_ARCHIVE_PAGE_H_
#define ZOMA_DRIVER_ARCHIVE_PAGE_H_

namespace zoma {

struct ArchiveRun;
struct RunState;

// The dialogue of the archive mode in place of the instruction page, which
// speaks to someone who unpacked the update by hand and runs the tool from
// update/. The first run of a chain shows, after the banner, a page that
// names the collection, the archives and what the tool does with them; every
// later run an empty line. Then each names its archive ("Applying
// Update63.zip (2 of 3)", without the count for a single archive) and asks
// the first prompt. state: the collection located (state.mainDir,
// state.documentsPath).
void showArchivePage(const ArchiveRun& run, const RunState& state);

}  // namespace zoma

#endif  // ZOMA_DRIVER_ARCHIVE_PAGE_H_
