#ifndef ZOMA_DRIVER_DRIVER_H_
#define ZOMA_DRIVER_DRIVER_H_

#include <string>

#include "run/group_state.h"

namespace zoma {

class Disk;

// What a run works on: the system's disk and working directory for the
// program; a disk of their own for the tests that cut the power in the middle.
struct RunEnvironment {
  Disk* disk = nullptr;          // the system's when null
  std::string workingDirectory;  // the process's when empty
  bool systemServices = true;    // the collection lock and the kernel's directory notices
  GroupPolicy groups;
  // For the tests that compare a run with the same run made change by change:
  // a run with its journal makes every change at once from its first item,
  // as it does after a failed commit.
  bool changeByChange = false;
};

// Runs one update from the banner to the final report and returns the exit
// status the process ends with (outcome.h says what each means); the command
// line is read first (options.h). driver.cpp lists the steps of a run in order.
int runUpdate(int argc, char** argv, const RunEnvironment& environment = {});

}  // namespace zoma

#endif  // ZOMA_DRIVER_DRIVER_H_
