#include "driver/driver.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "archive/entry_name.h"
#include "archive/update_archive.h"
#include "driver/archive_page.h"
#include "driver/archive_run.h"
#include "driver/finish.h"
#include "driver/options.h"
#include "driver/preflight.h"
#include "driver/preview.h"
#include "driver/script_setup.h"
#include "fs/cache/caching_disk.h"
#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/overlay/overlay_disk.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "fs/switch_disk.h"
#include "journal/journal_file.h"
#include "platform/system_watch.h"
#include "platform/working_directory.h"
#include "recovery/item_groups.h"
#include "recovery/journal_start_close.h"
#include "recovery/run_commits.h"
#include "recovery/undo.h"
#include "run/dialogue.h"
#include "run/late_warnings.h"
#include "run/outcome.h"
#include "run/run_lock.h"
#include "run/run_state.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

// The steps of a run, in order, and what of RunState (run_state.h) each sets.
// Each returns an Outcome: a step that stops ends the run, and the status goes
// up to main. Once the state exists the way out is leaveRun. The disks these
// steps build, and what reaches the device when: doc/architecture.md.
//  1. takeOptions: the options (--help, --version, a bad command line stop).
//  2. runArchiveChain: with archives, runs steps 3 to 15 once per archive.
//  3. The banner; --undo runs runUndo instead of the rest, which always stops.
//  4. lockCollection (not in a run of the chain, whose process holds the lock).
//  5. The disks and the journal file: disk, errorDisk, route, mainDir,
//     preview, staged, journal (neither in a preview), copyBuffer.
//  6. stageArchive: an archive's files held in staged.
//  7. locateCollection: updateFound, docsFound, documentsPath; the first prompt.
//  8. checkLocation; readCollectionRelease: collectionRelease, warningRaised;
//     checkMarkerDirectory.
//  9. prepareScript: scriptName, errorsName, scriptPath, updateNumber,
//     scriptLineCount, previousRelease, resultingRelease, and through
//     inspectJournal resume (an interrupted run picked up); then
//     skipPrematureEndCheck and warningRaised, and the warning prompt.
// 10. startJournal: the journal started or resumed; journal null and route
//     switched to errorDisk when the run goes on without it.
// 11. unpackArchive: staged cleared and the archive written again on a resume.
// 12. RunCommits: commit and direct, for a run with its journal; route
//     switched to direct from the first item in a run made change by change.
// 13. openForExecution: script opened, errorFile.
// 14. The command loop: run; group at each item (itemStarts); a failed commit
//     (recovery/failed_commit.h), or an item the overlay doubted, reopens
//     script and errorFile at the group's start and sets directLine,
//     goingDirect and groupsAgainAt, route switched to direct for the items
//     made change by change.
// 15. finishRun or finishPreview: errorFile closed, errorFileError; a run set
//     back goes on with the command loop again (14).

namespace {

// The way out of a run that has its state: the journal ends with the finish
// record of the status (unless a stop left it for the next run), failures
// the run could not act on are told, and the copy buffer is released.
int leaveRun(RunState& state, Outcome outcome) {
  closeJournal(state, outcome.status());
  tellLateWarnings();
  state.copyBuffer.reset();
  return outcome.status();
}

// Steps 14 and 15: the command loop and the finish. Before each item the cache
// reads directory statuses afresh, so that a change from outside is seen from
// the next item on, and a group whose time is up is committed.
class ScriptExecution : public ItemObserver {
 public:
  ScriptExecution(RunState& state, CachingDisk& cache, const GroupPolicy& policy)
      : state_(state),
        cache_(cache),
        policy_(policy),
        errors_(state.errorFile.get(), state.collectionRelease),
        run_(state.disk, state.script, errors_, state.copyBuffer.get(), state.collectionRelease) {
    run_.skipPrematureEndCheck = state.skipPrematureEndCheck;
    run_.observer = this;
    state.run = &run_;
    errors_.hold(state.commit != nullptr && !state.goingDirect);
    if (state.resume.active) {
      errors_.addEarlier(static_cast<int>(state.resume.errorCount), state.resume.errorBytes);
      run_.currentKeyword = state.resume.keyword;
    }
  }
  ScriptExecution(const ScriptExecution&) = delete;
  ScriptExecution& operator=(const ScriptExecution&) = delete;

  // Runs the script to its end and finishes; a commit that fails at the
  // finish sets the run back to an earlier item, to run on from there.
  Outcome run() {
    for (;;) {
      if (!runScript(run_, state_.scriptLineCount)) return stopped_;
      Outcome outcome = state_.preview ? finishPreview(state_, run_) : finishRun(state_, run_);
      if (outcome.stops()) return outcome;
    }
  }

  ItemStart itemStarts(int lineNumber, int keyword, const ErrorLog& errors) override {
    cache_.beginItem();
    GroupEnd end = zoma::itemStarts(state_, policy_, lineNumber, keyword, errors);
    if (end == GroupEnd::kCommitted) return ItemStart::kRun;
    if (end != GroupEnd::kStopped) return ItemStart::kSetBack;
    // A run that must stop in the middle leaves the loop with its progress
    // as it stands, and run() returns the stop.
    stopped_ = outcomeOf(end);
    return ItemStart::kStop;
  }

 private:
  RunState& state_;
  CachingDisk& cache_;
  const GroupPolicy& policy_;
  ErrorLog errors_;
  ScriptRun run_;
  Outcome stopped_ = Outcome::goOn();  // why the loop was left early
};

// Steps 6 to 11, up to the journal's start and the archive's files unpacked.
Outcome prepareRun(RunState& state, const ArchiveRun& archive, OverlayDisk& staged, const char* programName) {
  if (archive.active()) {
    state.archiveShown = shownName(archive.archive->path);
    state.updateDir = archive.updateDir;
  }
  Outcome outcome = stageArchive(archive, state);
  if (outcome.stops()) return outcome;
  locateCollection(state);
  if (archive.active()) showArchivePage(archive, state);
  else showInstructions(state.docsFound ? state.documentsPath.text() : kDocumentsDirName);
  if (!readAnswer(false)) return Outcome::stop(kExitSuccess);
  lineEnd(stdout);
  if ((outcome = checkLocation(state, programName)).stops()) return outcome;
  readCollectionRelease(state);
  if ((outcome = checkMarkerDirectory(state)).stops() || (outcome = prepareScript(state)).stops()) return outcome;
  // The journal starts before the error file is created, so that an undo
  // takes every trace of the run away.
  if ((outcome = startJournal(state)).stops()) return outcome;
  return unpackArchive(archive, state, staged);
}

// Steps 5 to 15, on the system's disk below the run's own.
int runOnDisks(const Options& options, const ArchiveRun& archive, const RunEnvironment& environment, Disk& system,
               const std::string& here, const char* programName) {
  // Listings are kept between lookups; the run's changes are held above them,
  // in memory, until a group of items is committed (never, in a preview).
  CachingDisk cached(system);
  std::unique_ptr<DirectoryWatch> watch;
  if (environment.systemServices) cached.watchWith((watch = newSystemWatch()).get());
  Disk& below = options.dryRun ? system : static_cast<Disk&>(cached);
  OverlayDisk staged(below, here);
  SwitchDisk route(staged);
  JournalFile journal(system, JournalPlace("../"));
  RunState state(route, options.dryRun ? static_cast<Disk&>(staged) : below);
  state.route = &route;
  state.mainDir = directoryOf(here);
  state.preview = options.dryRun;
  if (!options.dryRun) {
    state.staged = &staged;
    state.journal = &journal;
  }
  state.copyBuffer.reset(new (std::nothrow) char[kCopyBufferSize]);
  if (!state.copyBuffer) {
    sayLine(stderr, "Error: Not enough memory.");
    return leaveRun(state, Outcome::stop(kExitFailure));
  }
  Outcome outcome = prepareRun(state, archive, staged, programName);
  std::optional<RunCommits> commits;
  if (!outcome.stops() && state.journal != nullptr)
    commits.emplace(state, cached, system, here, environment.changeByChange);
  // The finish record counts the run's errors: the execution outlives it.
  std::optional<ScriptExecution> execution;
  if (!outcome.stops()) outcome = openForExecution(state);
  if (!outcome.stops()) outcome = execution.emplace(state, cached, environment.groups).run();
  return leaveRun(state, outcome);
}

// Steps 3 to 15: one update, of archive when it is active.
int runFromBanner(const Options& options, const ArchiveRun& archive, const RunEnvironment& environment, Disk& system,
                  const char* programName) {
  Outcome outcome = Outcome::goOn();
  // A chain's later runs go on below its first one's banner and page.
  if (!archive.active() || archive.number == 1) showBanner();
  if (options.undo) return runUndo(system, environment.systemServices, environment.workingDirectory).status();
  // One run at a time changes the collection: the main directory is locked
  // before the journal is looked at.
  if (environment.systemServices && !archive.active() && (outcome = lockCollection("..", options.dryRun)).stops())
    return outcome.status();
  std::string here = archive.updateDirHeld              ? archive.updateDir
                     : environment.workingDirectory.empty() ? workingDirectory()
                                                            : environment.workingDirectory;
  if (here.empty()) {
    sayLine(stderr, "Error: Could not determine the working directory.");
    return kExitFailure;
  }
  if (options.dryRun && (!archive.active() || archive.number == 1)) showPreviewNotice();
  return runOnDisks(options, archive, environment, system, here, programName);
}

}  // namespace

int runUpdate(int argc, char** argv, const RunEnvironment& environment) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "zoma-update";
  Disk& system = environment.disk != nullptr ? *environment.disk : systemDisk();
  Options options;
  Outcome outcome = takeOptions(argc, argv, options);
  if (outcome.stops()) return outcome.status();
  if (options.archives.empty()) return runFromBanner(options, ArchiveRun(), environment, system, programName);
  return runArchiveChain(options, environment, [&](const ArchiveRun& archive) {
           return runFromBanner(options, archive, environment, system, programName);
         }).status();
}

}  // namespace zoma
