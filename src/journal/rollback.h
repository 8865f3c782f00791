#ifndef ZOMA_JOURNAL_ROLLBACK_H_
#define ZOMA_JOURNAL_ROLLBACK_H_

#include <cstddef>
#include <string>

namespace zoma {

class Disk;
struct Journal;

// Takes back, newest first, the changes that the records from index from on
// describe: a file created is removed, a kept file returns to its place
// (replacing what is there), a directory created is removed, one removed is
// created again. A record whose change never happened (no kept file, no new
// entry) is passed over, so a rollback may be repeated. base is put before
// every journal path to give the disk's path: "../" from the update
// directory, "" from the main directory. Returns the number of changes that
// could not be taken back.
//
// With journalFile (its path as the disk sees it), the journal is cut before
// each record once its change is taken back, so that a rollback that is
// interrupted and started again never takes a change back twice (a file
// created, taken back, and then a kept file restored under the same name must
// not be removed again).
int rollBack(Disk& disk, const Journal& journal, std::size_t from, const std::string& base,
             const std::string& journalFile);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_ROLLBACK_H_
