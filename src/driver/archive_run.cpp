#include "driver/archive_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "archive/entry_name.h"
#include "archive/update_archive.h"
#include "fs/overlay/overlay_disk.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "platform/console.h"
#include "platform/working_directory.h"
#include "run/dialogue.h"
#include "run/late_warnings.h"
#include "run/run_state.h"

namespace zoma {
namespace {

// "Unpacking ``name'' : nnn%" on a terminal, rewritten in place as the
// archive is read and cleared at the end, so that the dialogue that follows
// reads as it does after an unpacking by hand. Off a terminal it shows nothing.
class TerminalProgress {
 public:
  explicit TerminalProgress(const std::string& name)
      : shown_(outputIsTerminal() ? "Unpacking ``" + shownName(name) + "'' : " : std::string()) {}
  ~TerminalProgress() {
    if (shown_.empty() || percent_ < 0) return;
    std::string blank(shown_.size() + 4, ' ');
    std::printf("\r%s\r", blank.c_str());
    std::fflush(stdout);
  }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void show(std::uint64_t done, std::uint64_t total) {
    if (shown_.empty()) return;
    int percent = total == 0 ? 100 : static_cast<int>(done >= total ? 100 : done * 100 / total);
    if (percent == percent_) return;
    percent_ = percent;
    std::printf("\r%s%3d%%", shown_.c_str(), percent);
    std::fflush(stdout);
  }

 private:
  std::string shown_;
  int percent_ = -1;
};

// True when the journal of the resumed run holds a committed group before the
// one in flight: the first group, which held the archive's files, is then in
// the collection.
bool unpackingCommitted(const ResumePoint& resume) {
  for (std::size_t i = 0; i < resume.rollbackFrom && i < resume.journal.records.size(); ++i) {
    if (resume.journal.records[i].type == JournalRecord::kItem) return true;
  }
  return false;
}

// Writes the archive's files through state.disk; on failure says so, with
// afterFailure as the second line, and stops the run with kExitFailure.
Outcome writeArchive(const ArchiveRun& run, RunState& state, const char* afterFailure) {
  std::string why;
  bool unpacked;
  {
    TerminalProgress progress(run.archive->path);
    unpacked = unpackUpdateArchive(*run.archive, state.disk, run.updateDir,
                                   [&](std::uint64_t done, std::uint64_t total) { progress.show(done, total); }, why);
    // A zip is read from its directory at the end: the bytes read so far
    // fall short of the whole at its last entry.
    if (unpacked) progress.show(1, 1);
  }
  if (unpacked) return Outcome::goOn();
  std::string text = "Error: Cannot apply ``" + shownName(run.archive->path) + "'': " + why + ".";
  sayLine(stderr, text.c_str());
  sayLine(stderr, afterFailure);
  // A journal that has started stays as it is, without a finish, for the next run.
  state.journal = nullptr;
  return Outcome::stop(kExitFailure);
}

// Marks the journal of a run whose update directory the chain made for it,
// so that an undo of the update removes the directory again. Not synced: a
// mark lost to a power loss only leaves the directory behind.
void markUpdateDirMade(RunState& state) {
  FsStatus error;
  std::unique_ptr<OutputFile> mark =
      state.journal->disk().createFile(JournalPlace("../").updateMadeMark().c_str(), 0644, false, error);
  if (mark != nullptr && !mark->finish()) error = mark->error();
  // Told at the end: the update goes on, only an undo would leave the directory.
  if (mark == nullptr || error != FsError::kNone)
    addLateWarning("write ``" + JournalPlace("../").updateMadeMark() + "''", error.kind());
}

}  // namespace

Outcome stageArchive(const ArchiveRun& run, RunState& state) {
  if (!run.active()) return Outcome::goOn();
  if (run.updateDirHeld && state.disk.makeDirectory(run.updateDir.c_str()) != FsError::kNone) {
    sayLine(stderr, ("Error: Could not make " + quotedPath(run.updateDir) + " in memory.").c_str());
    return Outcome::stop(kExitFailure);
  }
  return writeArchive(run, state, "Nothing was changed.");
}

Outcome unpackArchive(const ArchiveRun& run, RunState& state, OverlayDisk& staged) {
  if (!run.active()) return Outcome::goOn();
  const char* goOn = "Mend the archive, then run the tool again to finish the update, or zoma-update --undo to take it "
                     "back.";
  // (A run whose journal cannot start does not go on without it: the
  // archive's files are held, and only a commit brings them in.)
  if (state.resume.active) {
    staged.clear();
    // A preview took the group in flight back in its held changes, which
    // were just dropped with the archive's files: it does so again.
    if (state.preview) notePreviewTakeBack(rollBack(staged, state.resume.journal, state.resume.rollbackFrom, "../", std::string()));
    if (!unpackingCommitted(state.resume)) {
      Outcome written = writeArchive(run, state, goOn);
      if (written.stops()) return written;
    }
  }
  if (run.madeUpdateDir && state.journal != nullptr) markUpdateDirMade(state);
  if (run.unpacked != nullptr) *run.unpacked = true;
  return Outcome::goOn();
}

std::string quotedPath(const std::string& path) { return "``" + shownName(systemPathText(path)) + "''"; }

}  // namespace zoma
