#ifndef ZOMA_JOURNAL_ROLLBACK_H_
#define ZOMA_JOURNAL_ROLLBACK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "journal/journal_format.h"

namespace zoma {

// A change that an undo did not simply take back.
struct Leftover {
  enum Kind {
    kSetAside,       // the file was changed since: renamed to savedAs, then the change taken back
    kDirectoryKept,  // a directory the update made holds other files: it stays
    kFailed,         // could not be taken back (error); the journal keeps its record
  };
  Kind kind = kFailed;
  JournalRecord::Type type = JournalRecord::kAbsent;  // the record's
  std::string path;     // the journal path
  std::string savedAs;  // kSetAside: the user's version, as the disk names it
  FsStatus error;
};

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
//
// With leftovers (an undo, perhaps long after the update), nothing the user
// made since is destroyed: a file that holds neither what the change left (as
// its record tells) nor what it replaced is first renamed beside its place
// (set_aside.h); a directory the update made that holds other files stays.
// Each such change, and each that could not be taken back, is added to
// leftovers, newest first.
[[nodiscard]] int rollBack(Disk& disk, const Journal& journal, std::size_t from, const std::string& base,
             const std::string& journalFile, std::vector<Leftover>* leftovers = nullptr);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_ROLLBACK_H_
