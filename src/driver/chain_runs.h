#ifndef ZOMA_DRIVER_CHAIN_RUNS_H_
#define ZOMA_DRIVER_CHAIN_RUNS_H_

#include <vector>

#include "driver/archive_run.h"
#include "run/outcome.h"

namespace zoma {

class Disk;

// Runs one update per archive through runOne, in order, in this process, the
// next only after the one before was applied (archive_run.h). run comes with
// mainDir, updateDir, madeUpdateDir, updateDirHeld and preview set. Once the
// chain ends: removes the update directory it made when nothing is left in it
// (a request to end the process at a prompt before the archive was unpacked
// removes it too), and, for more than one archive, says which archives were
// applied and which were not (standard output after a success, standard error
// otherwise). A request that ends the process while a run changes the
// collection ends the chain with the run's own notice. Stops with the status
// of the run that stopped the chain, or kExitSuccess.
Outcome runChain(const std::vector<UpdateArchive>& archives, Disk& disk, ArchiveRun& run, const ArchiveRunner& runOne);

}  // namespace zoma

#endif  // ZOMA_DRIVER_CHAIN_RUNS_H_
