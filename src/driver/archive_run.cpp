#include "driver/archive_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "archive/entry_name.h"
#include "archive/update_archive.h"
#include "driver/dialogue.h"
#include "driver/journal_run.h"
#include "driver/run_state.h"
#include "fs/overlay_disk.h"

namespace zoma {
namespace {

// "Unpacking ``name'' : nnn%" on a terminal, rewritten in place as the
// archive is read and cleared at the end, so that the dialogue that follows
// reads as it does after an unpacking by hand. Off a terminal it shows nothing.
class TerminalProgress {
 public:
  explicit TerminalProgress(const std::string& name)
      : shown_(::isatty(STDOUT_FILENO) ? "Unpacking ``" + shownName(name) + "'' : " : std::string()) {}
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

}  // namespace

void stageArchive(const ArchiveRun& run, RunState& state) {
  if (!run.active()) return;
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
  if (unpacked) return;
  std::string text = "Error: Cannot apply ``" + shownName(run.archive->path) + "'': " + why + ".";
  sayLine(stderr, text.c_str());
  // Before the journal nothing was changed; a resumed journal stays as it is,
  // without a finish, for the next run.
  sayLine(stderr, state.resume.active ? "Mend the archive, then run the tool again to finish the update, or "
                                        "zoma-update --undo to take it back."
                                      : "Nothing was changed.");
  state.journal = nullptr;
  stopRun(state, 255);
}

void unpackArchive(const ArchiveRun& run, RunState& state, OverlayDisk& staged) {
  if (!run.active()) return;
  if (state.resume.active) {
    staged.clear();
    if (!unpackingCommitted(state.resume)) stageArchive(run, state);
  }
  if (run.unpackedFd >= 0) {
    char unpacked = 'u';
    while (::write(run.unpackedFd, &unpacked, 1) < 0 && errno == EINTR) {
    }
    ::close(run.unpackedFd);
  }
}

}  // namespace zoma
