#ifndef ZOMA_DRIVER_ARCHIVE_RUN_H_
#define ZOMA_DRIVER_ARCHIVE_RUN_H_

#include <functional>
#include <string>

#include "driver/outcome.h"

namespace zoma {

class OverlayDisk;
struct Options;
struct RunEnvironment;
struct RunState;
struct UpdateArchive;

// The update archive that one run of the archive mode applies: the run is
// the one a user would start in the update directory after unpacking the
// archive there by hand, and the archive's files are the first of its
// changes. Inactive without archives on the command line.
struct ArchiveRun {
  const UpdateArchive* archive = nullptr;  // lives as long as the run
  std::string updateDir;                   // the collection's update directory, absolute
  // Set once the run went past its dialogue and unpacked the archive: the
  // chain reads it when the run has ended.
  bool* unpacked = nullptr;

  bool active() const { return archive != nullptr; }
};

// Runs one update of the chain, from its banner to its final report, as a
// run without archives would (but for run), and returns its exit status.
using ArchiveRunner = std::function<int(const ArchiveRun& run)>;

// With archives in options: finds the collection (archive_chain.cpp says
// how), reads every archive through and checks it, locks the collection for
// the whole chain and runs one update per archive through runOne, in order,
// in this process, the next only after the one before was applied. Each run's
// working directory is the update directory, the collection is locked already
// (the run must not lock it again), and standard input is read byte by byte,
// so that each run reads only its own answers, as a run started by hand would.
// Always stops: with the last archive's run's status; at a refusal
// (kExitFailure, nothing changed); or at a run that stopped the chain (its
// status, after saying which archives were applied and which were not).
Outcome runArchiveChain(const Options& options, const RunEnvironment& environment, const ArchiveRunner& runOne);

// Before the dialogue: writes the archive's files into the run's held changes
// (state.disk, in memory), so that the run finds the script, and asks what it
// asks, as if the archive had been unpacked by hand. On a terminal, shows the
// unpacking's progress and clears it again. Stops the run with kExitFailure,
// nothing changed, when the archive cannot be read again as it was checked.
Outcome stageArchive(const ArchiveRun& run, RunState& state);

// Once the journal has started (so the first group commits the archive's
// files with the first item's changes, and an undo takes them back): where an
// interrupted run was resumed, its rollback changed the collection below the
// held changes, so they are dropped and the archive written again, unless the
// group that held its files had been committed (they are in the update
// directory then, less what the script has moved away since). Then tells the
// chain that the archive was unpacked. Stops with kExitFailure, the journal
// left without a finish, when the archive cannot be written again.
Outcome unpackArchive(const ArchiveRun& run, RunState& state, OverlayDisk& staged);

}  // namespace zoma

#endif  // ZOMA_DRIVER_ARCHIVE_RUN_H_
