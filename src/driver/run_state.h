#ifndef ZOMA_DRIVER_RUN_STATE_H_
#define ZOMA_DRIVER_RUN_STATE_H_

#include <memory>

#include "driver/journal_run.h"
#include "fs/disk.h"
#include "fs/path_text.h"
#include "script/text_file.h"
#include "tune/release.h"

namespace zoma {

class JournalingDisk;

// What the driver learns before the command loop and needs up to the finish.
struct RunState {
  explicit RunState(Disk& disk) : disk(disk), script(disk) {}

  Disk& disk;
  std::unique_ptr<char[]> copyBuffer;  // kCopyBufferSize bytes
  TextFile script;                     // the update script
  std::unique_ptr<OutputFile> errorFile;
  Release collectionRelease = 0;       // 0 when none was found
  bool skipPrematureEndCheck = false;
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
  JournalingDisk* journal = nullptr;  // the disk, journaled; none in a preview
  ResumePoint resume;                  // set when an interrupted run is resumed
};

// Plain directory names relative to the collection's main directory.
constexpr const char* kUpdateDirName = "update";
constexpr const char* kDocumentsDirName = "DOCUMENTS";
constexpr const char* kMarkerDirName = "Brannock_Ivo";

// Releases the copy buffer and ends the process with status (0 or 255).
[[noreturn]] void stopRun(RunState& state, int status);

}  // namespace zoma

#endif  // ZOMA_DRIVER_RUN_STATE_H_
