#ifndef ZOMA_DRIVER_OPTIONS_H_
#define ZOMA_DRIVER_OPTIONS_H_

#include <string>
#include <vector>

#include "run/outcome.h"

namespace zoma {

// What the command line asks for. Without arguments every field is false or
// empty and the tool runs the update as it always has.
struct Options {
  bool help = false;     // -h, --help
  bool version = false;  // -V, --version
  bool dryRun = false;   // -n, --dry-run: a preview that changes nothing
  bool undo = false;     // --undo: take the last update back
  std::string collection;             // -C, --collection DIR: the collection's main directory
  std::vector<std::string> archives;  // the operands: update archives to apply, in order
};

// True for an operand that names an update archive: one whose name ends in
// .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or
// .tar.zst (ASCII letters in any case). What the archive really is, reading
// it tells.
bool isArchiveName(const std::string& operand);

// Reads argv[1] to argv[argc - 1] into options. Short options may be grouped
// ("-nV"); a value follows its option as the next argument, or attached
// ("-CDIR", "--collection=DIR"); "--" ends the options. Operands are update
// archives. Returns false at the first argument not understood (an operand
// that is no archive's name among them), with error set to the one-line
// message for standard error (no line end), naming the argument and pointing
// at --help. programName is the start name's last component.
bool parseOptions(int argc, char* const* argv, const char* programName, Options& options,
                  std::string& error);

// The --help page and the --version text, each ending with a line end.
std::string usageText(const char* programName);
std::string versionText(const char* programName);

// Parses the command line into options and acts on what ends the run before
// any dialogue: stops with a message and kExitUsage for an argument not
// understood (as Debian's tools use it), with kExitSuccess after the help page
// or the version (kExitFailure when standard output took them not). Goes on
// with the options of a run.
Outcome takeOptions(int argc, char** argv, Options& options);

}  // namespace zoma

#endif  // ZOMA_DRIVER_OPTIONS_H_
