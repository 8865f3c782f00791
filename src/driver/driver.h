#ifndef ZOMA_DRIVER_DRIVER_H_
#define ZOMA_DRIVER_DRIVER_H_

namespace zoma {

// Runs one update from the banner to the final report and ends the process with
// exit status 0 (success, the user declined, or a preview ran) or 255; the
// command line is read first (options.h), and one not understood ends it with
// status 2. Never returns.
[[noreturn]] void runUpdate(int argc, char** argv);

}  // namespace zoma

#endif  // ZOMA_DRIVER_DRIVER_H_
