#ifndef ZOMA_TESTING_DRIVER_RUN_H_
#define ZOMA_TESTING_DRIVER_RUN_H_

#include <string>
#include <vector>

#include "driver/driver.h"
#include "testing/tool_run.h"

namespace zoma::testing {

// Runs the tool's driver (runUpdate) with environment in a forked child
// process whose working directory is workDir, so that a run's exit, its
// signal handlers and its lock end with it; the test process's own streams
// are untouched. The child's standard input holds input, and what it writes
// to standard output and standard error is returned byte for byte, as the
// real program would print it. arguments follow the start name
// "zoma-update". status is -1 when the child did not exit normally.
ToolResult runDriver(const std::string& workDir, const std::string& input, const RunEnvironment& environment,
                     const std::vector<std::string>& arguments = {});

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_DRIVER_RUN_H_
