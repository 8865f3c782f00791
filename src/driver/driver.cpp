#include "driver/driver.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "driver/archive_run.h"
#include "driver/dialogue.h"
#include "driver/finish.h"
#include "driver/options.h"
#include "driver/preflight.h"
#include "driver/preview.h"
#include "driver/run_lock.h"
#include "driver/run_state.h"
#include "driver/script_setup.h"
#include "driver/undo.h"
#include "fs/cache/caching_disk.h"
#include "fs/cache/inotify_watch.h"
#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/overlay/overlay_disk.h"
#include "fs/switch_disk.h"
#include "fs/path/zoma_path.h"
#include "journal/direct_disk.h"
#include "journal/group_commit.h"
#include "journal/journal_file.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

void stopRun(RunState& state, int status) {
  closeJournal(state, status);
  state.copyBuffer.reset();
  std::exit(status);
}

namespace {

// Before each item the cache reads directory statuses afresh, so that a change
// from outside is seen from the next item on, and a group whose time is up is
// committed.
class ItemStarts : public ItemObserver {
 public:
  ItemStarts(RunState& state, CachingDisk& cache, const GroupPolicy& policy)
      : state_(state), cache_(cache), policy_(policy) {}
  bool itemStarts(int lineNumber, int keyword, const ErrorLog& errors) override {
    cache_.beginItem();
    return zoma::itemStarts(state_, policy_, lineNumber, keyword, errors);
  }

 private:
  RunState& state_;
  CachingDisk& cache_;
  const GroupPolicy& policy_;
};

// The absolute path of the working directory's parent, the main directory.
std::string parentOf(const std::string& directory) {
  std::size_t slash = directory.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : directory.substr(0, slash);
}

}  // namespace

void runUpdate(int argc, char** argv, const RunEnvironment& environment) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "zoma-update";
  Disk& system = environment.disk != nullptr ? *environment.disk : systemDisk();
  // --help, --version and arguments not understood end the process here.
  Options options = takeOptions(argc, argv);
  // With update archives, returns in the process that runs one of them.
  ArchiveRun archive = runArchiveChain(options, environment);
  showBanner();
  if (options.undo) runUndo(system, environment.systemServices, environment.workingDirectory);
  // One run at a time changes the collection: the main directory is locked
  // before the journal is looked at.
  if (environment.systemServices && !archive.active()) lockCollection("..", options.dryRun);
  std::string here = environment.workingDirectory.empty() ? workingDirectory() : environment.workingDirectory;
  if (here.empty()) {
    sayLine(stderr, "Error: Could not determine the working directory.");
    std::exit(255);
  }
  if (options.dryRun) showPreviewNotice();
  // Listings are kept between lookups; the run's changes are held above them,
  // in memory, until a group of items is committed (never, in a preview).
  CachingDisk cached(system);
  std::optional<InotifyWatch> watch;
  if (environment.systemServices) cached.watchWith(&watch.emplace());
  Disk& below = options.dryRun ? system : static_cast<Disk&>(cached);
  OverlayDisk staged(below, here);
  SwitchDisk route(staged);
  JournalFile journal(system, JournalPlace("../"));
  RunState state(route, options.dryRun ? static_cast<Disk&>(staged) : below);
  state.route = &route;
  state.mainDir = parentOf(here);
  state.preview = options.dryRun;
  if (!options.dryRun) {
    state.staged = &staged;
    state.journal = &journal;
  }
  state.copyBuffer.reset(new (std::nothrow) char[kCopyBufferSize]);
  if (!state.copyBuffer) {
    sayLine(stderr, "Error: Not enough memory.");
    stopRun(state, 255);
  }
  stageArchive(archive, state);
  locateCollection(state);
  showInstructions(state.docsFound ? state.documentsPath.text() : kDocumentsDirName);
  if (!readAnswer(false)) stopRun(state, 0);
  lineEnd(stdout);
  checkLocation(state, programName);
  readCollectionRelease(state);
  checkMarkerDirectory(state);
  prepareScript(state);
  // The journal starts before the error file is created, so that an undo
  // takes every trace of the run away.
  startJournal(state);
  unpackArchive(archive, state, staged);
  std::unique_ptr<GroupCommit> commit;
  std::unique_ptr<DirectDisk> direct;
  if (state.journal != nullptr) {
    commit = std::make_unique<GroupCommit>(cached, system, journal, state.mainDir);
    direct = std::make_unique<DirectDisk>(cached, system, journal, here, state.mainDir);
    state.commit = commit.get();
    state.direct = direct.get();
  }
  openForExecution(state);
  ErrorLog errors(state.errorFile.get(), state.collectionRelease);
  ScriptRun run(state.disk, state.script, errors, state.copyBuffer.get(), state.collectionRelease);
  run.skipPrematureEndCheck = state.skipPrematureEndCheck;
  ItemStarts items(state, cached, environment.groups);
  run.observer = &items;
  state.run = &run;
  if (state.resume.active) {
    errors.addEarlier(static_cast<int>(state.resume.errorCount), state.resume.errorBytes);
    run.currentKeyword = state.resume.keyword;
  }
  // A commit that fails at the finish sets the run back to an earlier item.
  for (;;) {
    runScript(run, state.scriptLineCount);
    if (options.dryRun) finishPreview(state, run);
    finishRun(state, run);
  }
}

}  // namespace zoma
