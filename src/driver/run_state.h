#ifndef ZOMA_DRIVER_RUN_STATE_H_
#define ZOMA_DRIVER_RUN_STATE_H_

#include "driver/release.h"
#include "fs/path_text.h"

namespace zoma {

// What the driver learns before the command loop and needs up to the finish.
struct RunState {
  bool updateFound = false;
  bool docsFound = false;
  PathText documentsPath;  // resolved documents directory; empty when not found
  bool warningRaised = false;
  Release previousRelease = 0;
  Release resultingRelease = 0;
  int updateNumber = 0;
  PathText scriptName;   // "update/UpdateNN.zom" as formed
  PathText scriptPath;   // scriptName as stored on disk
  PathText errorsName;   // "ErrorsNN.zom", in the working directory
  int scriptLineCount = 0;
};

// Plain directory names relative to the collection's main directory.
constexpr const char* kUpdateDirName = "update";
constexpr const char* kDocumentsDirName = "DOCUMENTS";
constexpr const char* kMarkerDirName = "Brannock_Ivo";

// Releases copyBuffer and ends the process with status (0 or 255).
[[noreturn]] void stopRun(int status);

}  // namespace zoma

#endif  // ZOMA_DRIVER_RUN_STATE_H_
