// The archive mode's chain: finding the collection, the checks that come
// before anything changes, and one run per archive (archive_run.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/update_archive.h"
#include "driver/archive_run.h"
#include "driver/chain_runs.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/preview.h"
#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "platform/free_space.h"
#include "platform/working_directory.h"
#include "run/dialogue.h"
#include "run/run_lock.h"
#include "run/run_state.h"

namespace zoma {
namespace {

constexpr const char* kDocumentationFile = "zo_sids.txt";
// What an entry may take on the drive beyond its bytes (a block, an inode).
constexpr std::uint64_t kEntryOverhead = 4096;

Outcome refuse(const std::string& first, const char* second = "Nothing was changed.") {
  sayLine(stderr, ("Error: " + first).c_str());
  if (*second != '\0') sayLine(stderr, second);
  return Outcome::stop(kExitFailure);
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The entry of dir named name in any letter case, as stored; empty when there
// is none of that kind.
std::string entryOfKind(Disk& disk, const std::string& dir, const char* name, EntryKind kind) {
  PathText stored;
  if (!disk.findEntry(dir.c_str(), name, stored)) return std::string();
  std::string path = joined(dir, stored.text());
  return disk.status(path.c_str(), true).kind == kind ? path : std::string();
}

// The marks of a collection's main directory: the documentation file the
// release is read from, and the marker directory. Both, so that a directory
// of the user's that happens to hold a DOCUMENTS is never taken for one.
bool hasMarks(Disk& disk, const std::string& dir) {
  std::string documents = entryOfKind(disk, dir, kDocumentsDirName, EntryKind::kDirectory);
  return !documents.empty() && !entryOfKind(disk, documents, kDocumentationFile, EntryKind::kRegular).empty() &&
         !entryOfKind(disk, dir, kMarkerDirName, EntryKind::kDirectory).empty();
}

// The collection's main directory, absolute, into mainDir: the one
// --collection names (which must hold DOCUMENTS, as the run's location check
// asks), or the nearest directory with the marks from the working directory up.
Outcome findCollection(const Options& options, const RunEnvironment& environment, Disk& disk,
                       std::string& mainDir) {
  if (!options.collection.empty()) {
    std::string dir = options.collection, why;
    if (environment.disk == nullptr) {
      std::string resolved;
      if (!resolvePath(dir, resolved, why))
        return refuse("The collection " + quotedPath(dir) + " cannot be found: " + why + ".");
      dir = resolved;
    }
    if (entryOfKind(disk, dir, kDocumentsDirName, EntryKind::kDirectory).empty())
      return refuse(quotedPath(dir) +
                    " holds no ``DOCUMENTS'' directory: it is not the main directory of a ZOMA collection.");
    mainDir = dir;
    return Outcome::goOn();
  }
  std::string start = environment.workingDirectory.empty() ? workingDirectory() : environment.workingDirectory;
  if (start.empty()) return refuse("Could not determine the working directory.");
  // The highest directory on the way that may not be read: the one closed
  // to this user (all below it are out of reach through it).
  std::string denied;
  for (std::string dir = start;; dir = directoryOf(dir)) {
    if (hasMarks(disk, dir)) {
      mainDir = dir;
      return Outcome::goOn();
    }
    if (!disk.isListable(dir.c_str())) denied = dir;
    // An absolute path ends at the root; a relative one at its first name.
    if (dir == "/" || dir == ".") break;
  }
  // A collection may be there, behind a directory closed to this user.
  if (!denied.empty())
    return refuse("No ZOMA collection could be looked for in " + quotedPath(start) + " or above it: " + quotedPath(denied) +
                      " may not be read (permission denied).",
                  "Nothing was changed. Run the tool as a user who may read the collection and the directories "
                  "above it.");
  return refuse("No ZOMA collection found in " + quotedPath(start) +
             " or above it: no directory there holds both ``DOCUMENTS/zo_sids.txt'' and ``Brannock_Ivo''.",
         "Run the tool inside the collection, or name its main directory with --collection DIR.");
}

Outcome refuseArchive(const std::string& path, const std::string& why) {
  return refuse("Cannot apply " + quotedPath(path) + ": " + why + ".");
}

// Every archive read through and checked, into archives. Each is read again
// by its run, from the update directory: a name relative to the working
// directory is made absolute first.
Outcome checkArchives(const Options& options, std::vector<UpdateArchive>& archives) {
  archives.resize(options.archives.size());
  std::string here = workingDirectory();
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string& named = options.archives[i];
    std::string why;
    if (!checkUpdateArchive(named, archives[i], why)) return refuseArchive(named, why);
    if (named.front() != '/' && !here.empty()) archives[i].file = joined(here, named);
  }
  return Outcome::goOn();
}

Outcome checkRoom(const std::string& mainDir, const std::vector<UpdateArchive>& archives) {
  std::uint64_t free = 0, needed = 0;
  if (!freeBytes(mainDir.c_str(), free)) return Outcome::goOn();
  for (const UpdateArchive& archive : archives)
    needed += archive.listing.unpackedBytes + archive.listing.items.size() * kEntryOverhead;
  if (needed <= free) return Outcome::goOn();
  return refuse(std::string(archives.size() == 1 ? "Cannot apply " + quotedPath(archives[0].path) + ": it unpacks"
                                          : "Cannot apply the archives: they unpack") +
         " to " + std::to_string(needed) + " bytes, and the collection's drive has " + std::to_string(free) +
         " bytes free.");
}

// The collection's update directory, found in any letter case, into path;
// left empty when there is none.
Outcome findUpdateDirectory(Disk& disk, const std::string& mainDir, std::string& path) {
  PathText stored;
  if (!disk.findEntry(mainDir.c_str(), kUpdateDirName, stored)) return Outcome::goOn();
  path = joined(mainDir, stored.text());
  if (disk.status(path.c_str(), true).kind != EntryKind::kDirectory)
    return refuse(quotedPath(path) + " is no directory; update archives are unpacked into a directory of that name.");
  return Outcome::goOn();
}

// Made when the collection has none, after every check (the run's location
// check asks for it), into path.
Outcome makeUpdateDirectory(Disk& disk, const std::string& mainDir, std::string& path) {
  path = joined(mainDir, kUpdateDirName);
  if (disk.makeDirectory(path.c_str()) != FsError::kNone) return refuse("Could not make " + quotedPath(path) + ".");
  return Outcome::goOn();
}

// Where the run works: the update directory, or for a preview that holds it
// in memory a directory beside it (every path of a run starts from "..").
Outcome enterUpdateDirectory(Disk& disk, const ArchiveRun& run) {
  std::string where = run.updateDirHeld ? entryOfKind(disk, run.mainDir, kDocumentsDirName, EntryKind::kDirectory)
                                        : run.updateDir;
  if (!enterDirectory(where)) return refuse("Could not enter " + quotedPath(where) + ".");
  return Outcome::goOn();
}

}  // namespace

Outcome runArchiveChain(const Options& options, const RunEnvironment& environment, const ArchiveRunner& runOne) {
  Disk& disk = environment.disk != nullptr ? *environment.disk : systemDisk();
  bool onSystemDisk = environment.disk == nullptr;
  std::string why;
  ArchiveRun run;
  // Each run reads its archive from here.
  std::vector<UpdateArchive> archives;
  Outcome outcome = findCollection(options, environment, disk, run.mainDir);
  if (outcome.stops() || (outcome = checkArchives(options, archives)).stops()) return outcome;
  // The lock is this process's for the whole chain; the runs share it.
  if (environment.systemServices && (outcome = lockCollection(run.mainDir.c_str(), options.dryRun)).stops())
    return outcome;
  if ((outcome = findUpdateDirectory(disk, run.mainDir, run.updateDir)).stops()) return outcome;
  if (!run.updateDir.empty() && !checkUpdateDirectory(disk, run.updateDir, archives[0], why))
    return refuseArchive(archives[0].path, why);
  if (onSystemDisk && (outcome = checkRoom(run.mainDir, archives)).stops()) return outcome;
  if (run.updateDir.empty() && options.dryRun) {
    // A preview makes nothing: its run holds the directory with its changes.
    run.updateDir = joined(run.mainDir, kUpdateDirName);
    run.updateDirHeld = true;
  } else if (run.updateDir.empty()) {
    if ((outcome = makeUpdateDirectory(disk, run.mainDir, run.updateDir)).stops()) return outcome;
    run.madeUpdateDir = true;
  }
  if (onSystemDisk && (outcome = enterUpdateDirectory(disk, run)).stops()) {
    if (run.madeUpdateDir) (void)disk.removeDirectory(run.updateDir.c_str());
    return outcome;
  }
  run.preview = options.dryRun;
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  return runChain(archives, disk, run, runOne);
}

}  // namespace zoma
