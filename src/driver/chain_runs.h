#ifndef ZOMA_DRIVER_CHAIN_RUNS_H_
#define ZOMA_DRIVER_CHAIN_RUNS_H_

#include <vector>

#include "driver/archive_run.h"
#include "driver/outcome.h"

namespace zoma {

class Disk;

// Runs one update per archive, in order, each in a process of its own, the
// next only after the one before ended in success (archive_run.h). run comes
// with mainDir, updateDir, madeUpdateDir and updateDirHeld set; in the
// process that runs an archive's update this goes on, with the rest of run
// set. The chain's own process waits for each run, passing on to it the
// signals that would end the chain (so that it outlives the run and can say
// how it ended), and once the chain ends: removes the update directory it
// made when nothing is left in it, and, for more than one archive, says which
// archives were applied and which were not (standard output after a success,
// standard error otherwise). Stops with the status of the run that stopped
// the chain, or kExitSuccess.
// lastInThisProcess: disk is held in this process's memory (the tests' own
// disks), where only a run of this process sees the changes: the last
// archive's run goes on here, and the chain says nothing after it.
Outcome runChain(const std::vector<UpdateArchive>& archives, Disk& disk, ArchiveRun& run, bool lastInThisProcess);

}  // namespace zoma

#endif  // ZOMA_DRIVER_CHAIN_RUNS_H_
