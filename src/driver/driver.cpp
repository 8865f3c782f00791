#include "driver/driver.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "driver/dialogue.h"
#include "driver/finish.h"
#include "driver/options.h"
#include "driver/preflight.h"
#include "driver/preview.h"
#include "driver/run_state.h"
#include "driver/script_setup.h"
#include "fs/disk.h"
#include "fs/file_ops.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

void stopRun(RunState& state, int status) {
  state.copyBuffer.reset();
  std::exit(status);
}

void runUpdate(int argc, char** argv) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "zoma-update";
  // --help, --version and arguments not understood end the process here.
  Options options = takeOptions(argc, argv);
  showBanner();
  // A preview runs the same steps on a disk that keeps every change in memory.
  std::unique_ptr<Disk> preview = options.dryRun ? previewDisk() : nullptr;
  if (preview) showPreviewNotice();
  RunState state(preview ? *preview : systemDisk());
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
  readCollectionRelease(state);
  checkMarkerDirectory(state);
  prepareScript(state);
  ErrorLog errors(state.errorFile.get(), state.collectionRelease);
  ScriptRun run(state.disk, state.script, errors, state.copyBuffer.get(), state.collectionRelease);
  run.skipPrematureEndCheck = state.skipPrematureEndCheck;
  runScript(run, state.scriptLineCount);
  if (preview) finishPreview(state, run);
  finishRun(state, run);
}

}  // namespace zoma
