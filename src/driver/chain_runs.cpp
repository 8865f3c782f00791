#include "driver/chain_runs.h"

#include <cstdio>
#include <string>

#include "archive/update_archive.h"
#include "fs/disk.h"
#include "platform/interrupt_handler.h"
#include "run/dialogue.h"

namespace zoma {
namespace {

// How a run of the chain ended.
struct RunEnd {
  int status = 255;  // its exit status
  bool unpacked = false;
  bool inputEnded = false;  // a prompt met the end of input
  bool applied() const { return status == 0 && unpacked; }
};

std::string names(const std::vector<UpdateArchive>& archives, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += (text.empty() ? "" : ", ") + quotedPath(archives[i].path);
  return text.empty() ? std::string("none") : text;
}

std::string reasonOf(const RunEnd& end) {
  if (end.status == 0) return end.inputEnded ? "the input ended at a prompt" : "a prompt was declined";
  if (end.unpacked) return "its update ended with status " + std::to_string(end.status);
  if (end.inputEnded) return "the input ended at a prompt (status " + std::to_string(end.status) + ")";
  return "its run stopped before the archive was unpacked (status " + std::to_string(end.status) + ")";
}

// Says where the chain stopped and which archives were applied (previewed,
// in a preview), and stops the chain with the status of the run that
// stopped it.
Outcome stopChain(const std::vector<UpdateArchive>& archives, std::size_t at, const RunEnd& end,
                  const std::string& reason, bool preview) {
  if (archives.size() == 1) return Outcome::stop(end.status);
  const std::string done = preview ? "previewed" : "applied";
  lineEnd(stderr);
  sayLine(stderr, ("The chain of update archives stopped at " + quotedPath(archives[at].path) + ": " + reason + ".").c_str());
  sayLine(stderr, (std::string(preview ? "Previewed: " : "Applied: ") + names(archives, 0, at) + ".").c_str());
  sayLine(stderr, ("Not " + done + ": " + names(archives, end.unpacked ? at + 1 : at, archives.size()) + ".").c_str());
  return Outcome::stop(end.status);
}

Outcome runEach(const std::vector<UpdateArchive>& archives, Disk& disk, ArchiveRun& run, const ArchiveRunner& runOne) {
  for (std::size_t i = 0; i < archives.size(); ++i) {
    std::string why;
    if (i > 0 && !checkUpdateDirectory(disk, run.updateDir, archives[i], why)) {
      sayLine(stderr, ("Error: Cannot apply " + quotedPath(archives[i].path) + ": " + why + ".").c_str());
      return stopChain(archives, i, RunEnd(), "it was refused", run.preview);
    }
    RunEnd end;
    run.archive = &archives[i];
    run.number = i + 1;
    run.unpacked = &end.unpacked;
    end.status = runOne(run);
    run.unpacked = nullptr;
    std::fflush(nullptr);
    end.inputEnded = inputEnded();
    if (!end.applied()) return stopChain(archives, i, end, reasonOf(end), run.preview);
    run.madeUpdateDir = false;
  }
  if (archives.size() > 1) {
    lineEnd(stdout);
    sayLine(stdout, ("All " + std::to_string(archives.size()) + " update archives were " +
                     (run.preview ? "previewed: " : "applied: ") + names(archives, 0, archives.size()) + ".")
                        .c_str());
  }
  return Outcome::stop(kExitSuccess);
}

}  // namespace

Outcome runChain(const std::vector<UpdateArchive>& archives, Disk& disk, ArchiveRun& run, const ArchiveRunner& runOne) {
  run.chain = &archives;
  run.count = archives.size();
  // Lives as long as the process: the interrupt handler reads it.
  static std::string made;
  made = run.madeUpdateDir ? run.updateDir : std::string();
  if (!made.empty()) removeOnInterrupt(made.c_str());
  Outcome outcome = runEach(archives, disk, run, runOne);
  if (!made.empty()) {
    removeOnInterrupt(nullptr);
    // Only an empty directory is removed: whatever a run left in it stays.
    (void)disk.removeDirectory(made.c_str());
  }
  return outcome;
}

}  // namespace zoma
