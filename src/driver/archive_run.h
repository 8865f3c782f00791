#ifndef ZOMA_DRIVER_ARCHIVE_RUN_H_
#define ZOMA_DRIVER_ARCHIVE_RUN_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "run/outcome.h"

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
  std::size_t number = 1;                  // the archive's place in the chain, from 1
  std::size_t count = 1;                   // how many archives the chain applies
  const std::vector<UpdateArchive>* chain = nullptr;  // all of them, in order
  std::string mainDir;                     // the collection's main directory, absolute
  std::string updateDir;                   // the collection's update directory, absolute
  // The chain made the update directory for this run (the first): the run
  // marks its journal so, and an undo of the update removes it again.
  bool madeUpdateDir = false;
  // A preview in a collection without an update directory: the run makes it
  // among its held changes, with a directory beside it as its working
  // directory (every path of the run starts from "..").
  bool updateDirHeld = false;
  bool preview = false;  // --dry-run: the chain's report says previewed, not applied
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
// the whole chain and runs one update per archive through runOne
// (chain_runs.h), in order, in this process, the next only after the one
// before was applied. Makes a missing update directory first (a preview holds
// it in its run's memory instead). Each run's working directory is the update
// directory (or, where a preview holds it, the documents directory beside
// it), the collection is locked already (the run must not lock it again), and
// standard input is read byte by byte, so that each run reads only its own
// answers, as a run started by hand would. Always stops: at a refusal
// (kExitFailure, nothing changed), or at the chain's end (the status of the
// run that stopped it, or kExitSuccess, after saying, for more than one
// archive, which archives were applied and which were not).
Outcome runArchiveChain(const Options& options, const RunEnvironment& environment, const ArchiveRunner& runOne);

// Before the dialogue: writes the archive's files into the run's held changes
// (state.disk, in memory; the update directory too, where a preview holds
// it), so that the run finds the script, and asks what it
// asks, as if the archive had been unpacked by hand. On a terminal, shows the
// unpacking's progress and clears it again. Stops the run with kExitFailure,
// nothing changed, when the archive cannot be read again as it was checked.
Outcome stageArchive(const ArchiveRun& run, RunState& state);

// Once the journal has started (so the first group commits the archive's
// files with the first item's changes, and an undo takes them back): where an
// interrupted run was resumed, its rollback changed the collection below the
// held changes, so they are dropped and the archive written again, unless the
// group that held its files had been committed (they are in the update
// directory then, less what the script has moved away since). Then marks the
// journal when the chain made the update directory for this run, and tells
// the chain that the archive was unpacked. Stops with kExitFailure, the journal
// left without a finish, when the archive cannot be written again.
Outcome unpackArchive(const ArchiveRun& run, RunState& state, OverlayDisk& staged);

// A path of the archive mode's messages (an archive, the main or the update
// directory) in quotes, as the system writes it and safe to show:
// ``C:\Tunebank'' on Windows.
std::string quotedPath(const std::string& path);

}  // namespace zoma

#endif  // ZOMA_DRIVER_ARCHIVE_RUN_H_
