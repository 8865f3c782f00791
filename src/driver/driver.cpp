#include "driver/driver.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "driver/dialogue.h"
#include "driver/finish.h"
#include "driver/journal_run.h"
#include "driver/options.h"
#include "driver/preflight.h"
#include "driver/preview.h"
#include "driver/run_state.h"
#include "driver/script_setup.h"
#include "driver/undo.h"
#include "fs/caching_disk.h"
#include "fs/directory_watch.h"
#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/journaling_disk.h"
#include "fs/zoma_path.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

void stopRun(RunState& state, int status) {
  if (state.journal != nullptr) state.journal->finish(status);
  state.copyBuffer.reset();
  std::exit(status);
}

namespace {

// The journal names files of the working directory by its name as stored.
void nameWorkDir(RunState& state) {
  PathText update;
  if (state.journal != nullptr && getZOMApath(state.disk, update, kUpdateDirName))
    state.journal->setWorkDir(lastPathComponent(update.text()));
}

// Before each item the cache reads directory statuses afresh, so that a change
// from outside is seen from the next item on, and the journal notes the item.
class ItemStarts : public ItemObserver {
 public:
  ItemStarts(CachingDisk& cache, JournalingDisk* journal) : cache_(cache), journal_(journal) {}
  void itemStarts(int lineNumber, int keyword, const ErrorLog& errors) override {
    cache_.beginItem();
    if (journal_ != nullptr)
      journal_->item(lineNumber, keyword, errors.bytes(), static_cast<std::uint64_t>(errors.count()));
  }

 private:
  CachingDisk& cache_;
  JournalingDisk* journal_;
};

}  // namespace

void runUpdate(int argc, char** argv) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "zoma-update";
  // --help, --version and arguments not understood end the process here.
  Options options = takeOptions(argc, argv);
  showBanner();
  if (options.undo) runUndo();
  // A preview runs the same steps on a disk that keeps every change in memory.
  std::unique_ptr<Disk> preview = options.dryRun ? previewDisk() : nullptr;
  if (preview) showPreviewNotice();
  // A real run journals every change, so that it can be resumed and undone.
  CachingDisk cached(systemDisk());  // listings kept between lookups, below the journal
  DirectoryWatch watch;               // tells the cache of changes to kept listings
  cached.watchWith(&watch);
  JournalingDisk journaled(cached, kUpdateDirName, &systemDisk());
  RunState state(preview ? *preview : static_cast<Disk&>(journaled));
  if (!preview) state.journal = &journaled;
  state.copyBuffer.reset(new (std::nothrow) char[kCopyBufferSize]);
  if (!state.copyBuffer) {
    sayLine(stderr, "Error: Not enough memory.");
    stopRun(state, 255);
  }
  locateCollection(state);
  showInstructions(state.docsFound ? state.documentsPath.text() : kDocumentsDirName);
  if (!readAnswer(false)) stopRun(state, 0);
  lineEnd(stdout);
  checkLocation(state, programName);
  nameWorkDir(state);
  readCollectionRelease(state);
  checkMarkerDirectory(state);
  prepareScript(state);
  // The journal starts before the error file is created, so that an undo
  // takes every trace of the run away.
  startJournal(state);
  openForExecution(state);
  ErrorLog errors(state.errorFile.get(), state.collectionRelease);
  ScriptRun run(state.disk, state.script, errors, state.copyBuffer.get(), state.collectionRelease);
  run.skipPrematureEndCheck = state.skipPrematureEndCheck;
  ItemStarts items(cached, state.journal);
  run.observer = &items;
  if (state.resume.active) {
    errors.addEarlier(static_cast<int>(state.resume.errorCount), state.resume.errorBytes);
    run.currentKeyword = state.resume.keyword;
  }
  runScript(run, state.scriptLineCount);
  if (preview) finishPreview(state, run);
  finishRun(state, run);
}

}  // namespace zoma
