#include "driver/driver.h"

#include <cstdlib>
#include <new>

#include "driver/dialogue.h"
#include "driver/finish.h"
#include "driver/preflight.h"
#include "driver/run_state.h"
#include "driver/script_setup.h"
#include "fs/file_ops.h"
#include "script/command_loop.h"

namespace zoma {

void stopRun(int status) {
  delete[] copyBuffer;
  copyBuffer = nullptr;
  std::exit(status);
}

void runUpdate(int argc, char** argv) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "zoma-update";
  showBanner();
  copyBuffer = new (std::nothrow) char[kCopyBufferSize];
  if (copyBuffer == nullptr) {
    sayLine(stderr, "Error: Not enough memory.");
    stopRun(255);
  }
  collectionRelease = 0;
  skipPrematureEndCheck = false;
  RunState state;
  locateCollection(state);
  showInstructions(state.docsFound ? state.documentsPath.text() : kDocumentsDirName);
  if (!readAnswer(false)) stopRun(0);
  lineEnd(stdout);
  checkLocation(state, programName);
  readCollectionRelease(state);
  checkMarkerDirectory();
  prepareScript(state);
  runScript(state.scriptLineCount);
  finishRun(state);
}

}  // namespace zoma
