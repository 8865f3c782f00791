#ifndef ZOMA_RUN_RUN_STATE_H_
#define ZOMA_RUN_RUN_STATE_H_

#include <memory>
#include <string>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "run/group_state.h"
#include "script/text_file.h"
#include "tune/release.h"

namespace zoma {

class DirectDisk;
class GroupCommit;
class SwitchDisk;
struct ScriptRun;
class JournalFile;
class OverlayDisk;

// What the driver learns before the command loop and needs up to the finish.
// driver.cpp lists the steps of a run in order and the fields each one sets.
struct RunState {
  RunState(Disk& disk, Disk& errorDisk) : disk(disk), errorDisk(errorDisk), script(disk) {}

  Disk& disk;       // what the run reads and changes: changes are held until committed
  Disk& errorDisk;  // where the error file is written as the run goes
  std::unique_ptr<char[]> copyBuffer;  // kCopyBufferSize bytes
  TextFile script;                     // the update script
  std::unique_ptr<OutputFile> errorFile;
  FsStatus errorFileError;  // why the error file could not be stored, if so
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
  // The run's changes, held until a group of items is committed; the journal
  // and the commit of a real run (none in a preview).
  // Items the overlay cannot foretell, and those of a group whose commit
  // failed, run through direct, each change made at once; route is then
  // switched to it (goingDirect) until the item of line groupsAgainAt
  // (recovery/item_groups.h, recovery/failed_commit.h).
  OverlayDisk* staged = nullptr;
  JournalFile* journal = nullptr;
  GroupCommit* commit = nullptr;
  DirectDisk* direct = nullptr;
  SwitchDisk* route = nullptr;
  bool goingDirect = false;
  int directLine = kNoLine;     // the item to make change by change when it comes
  int groupsAgainAt = kNoLine;  // where items are grouped again; kNoLine: never
  bool preview = false;  // --dry-run: every change is held, never committed
  ScriptRun* run = nullptr;
  std::string mainDir;  // the main directory's absolute path
  // The archive mode: the update archive as the command line names it, and
  // the update directory's absolute path, for messages (shown_path.h); empty
  // without an archive.
  std::string archiveShown;
  std::string updateDir;
  ResumePoint resume;   // set when an interrupted run is resumed
  Group group;          // the items whose changes are held
};

// Plain directory names relative to the collection's main directory.
constexpr const char* kUpdateDirName = "update";
constexpr const char* kDocumentsDirName = "DOCUMENTS";
constexpr const char* kMarkerDirName = "Brannock_Ivo";

}  // namespace zoma

#endif  // ZOMA_RUN_RUN_STATE_H_
