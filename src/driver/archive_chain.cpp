// The archive mode's chain: finding the collection, the checks that come
// before anything changes, and one run per archive (archive_run.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "archive/update_archive.h"
#include "driver/archive_run.h"
#include "driver/dialogue.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/preview.h"
#include "driver/run_lock.h"
#include "driver/run_state.h"
#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "platform/free_space.h"
#include "platform/working_directory.h"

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

std::string quoted(const std::string& name) { return "``" + shownName(name) + "''"; }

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
        return refuse("The collection " + quoted(dir) + " cannot be found: " + why + ".");
      dir = resolved;
    }
    if (entryOfKind(disk, dir, kDocumentsDirName, EntryKind::kDirectory).empty())
      return refuse(quoted(dir) +
                    " holds no ``DOCUMENTS'' directory: it is not the main directory of a ZOMA collection.");
    mainDir = dir;
    return Outcome::goOn();
  }
  std::string start = environment.workingDirectory.empty() ? workingDirectory() : environment.workingDirectory;
  if (start.empty()) return refuse("Could not determine the working directory.");
  for (std::string dir = start;; dir = directoryOf(dir)) {
    if (hasMarks(disk, dir)) {
      mainDir = dir;
      return Outcome::goOn();
    }
    // An absolute path ends at the root; a relative one at its first name.
    if (dir == "/" || dir == ".") break;
  }
  return refuse("No ZOMA collection found in " + quoted(start) +
             " or above it: no directory there holds both ``DOCUMENTS/zo_sids.txt'' and ``Brannock_Ivo''.",
         "Run the tool inside the collection, or name its main directory with --collection DIR.");
}

Outcome refuseArchive(const std::string& path, const std::string& why) {
  return refuse("Cannot apply " + quoted(path) + ": " + why + ".");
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
  return refuse(std::string(archives.size() == 1 ? "Cannot apply " + quoted(archives[0].path) + ": it unpacks"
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
    return refuse(quoted(path) + " is no directory; update archives are unpacked into a directory of that name.");
  return Outcome::goOn();
}

// Made when the collection has none, after every check (the run's location
// check asks for it), into path; a preview makes nothing.
Outcome makeUpdateDirectory(Disk& disk, const std::string& mainDir, bool preview, std::string& path) {
  path = joined(mainDir, kUpdateDirName);
  if (preview)
    return refuse("The collection " + quoted(mainDir) + " has no ``update'' directory, and a preview makes none.",
                  "Make it, then run the preview again.");
  if (disk.makeDirectory(path.c_str()) != FsError::kNone) return refuse("Could not make " + quoted(path) + ".");
  return Outcome::goOn();
}

// How a run of the chain ended.
struct RunEnd {
  int status = 255;  // its exit status
  bool unpacked = false;
  bool applied() const { return status == 0 && unpacked; }
};

std::string names(const std::vector<UpdateArchive>& archives, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += (text.empty() ? "" : ", ") + quoted(archives[i].path);
  return text.empty() ? std::string("none") : text;
}

// Says where the chain stopped and which archives were applied, and stops
// the chain with the status of the run that stopped it.
Outcome stopChain(const std::vector<UpdateArchive>& archives, std::size_t at, const RunEnd& end,
                            std::string reason = std::string()) {
  if (!reason.empty()) {
  } else if (end.status == 0) reason = "a prompt was declined";
  else if (end.unpacked) reason = "its update ended with status " + std::to_string(end.status);
  else reason = "its run stopped before the archive was unpacked (status " + std::to_string(end.status) + ")";
  lineEnd(stderr);
  sayLine(stderr, ("The chain of update archives stopped at " + quoted(archives[at].path) + ": " + reason + ".").c_str());
  sayLine(stderr, ("Applied: " + names(archives, 0, at) + ".").c_str());
  sayLine(stderr, ("Not applied: " + names(archives, end.unpacked ? at + 1 : at, archives.size()) + ".").c_str());
  return Outcome::stop(end.status);
}

// Runs the archives' updates one after another through runOne, the next only
// after the one before was applied, and stops with the last one's status. An
// update directory made for the chain (madeDirectory, empty when none was)
// goes again when the first run ends before it unpacked its archive: no trace
// is left of a declined prompt.
Outcome runChain(const std::vector<UpdateArchive>& archives, Disk& disk, const std::string& updateDir,
                 const std::string& madeDirectory, const ArchiveRunner& runOne) {
  for (std::size_t i = 0; i < archives.size(); ++i) {
    ArchiveRun run;
    RunEnd end;
    run.archive = &archives[i];
    run.updateDir = updateDir;
    run.unpacked = &end.unpacked;
    std::string why;
    if (i > 0 && !checkUpdateDirectory(disk, updateDir, archives[i], why)) {
      sayLine(stderr, ("Error: Cannot apply " + quoted(archives[i].path) + ": " + why + ".").c_str());
      return stopChain(archives, i, RunEnd(), "it was refused");
    }
    end.status = runOne(run);
    std::fflush(nullptr);
    if (i == 0 && !end.unpacked && !madeDirectory.empty()) (void)disk.removeDirectory(madeDirectory.c_str());
    if (i + 1 == archives.size()) return Outcome::stop(end.status);
    if (!end.applied()) return stopChain(archives, i, end);
  }
  return Outcome::stop(kExitSuccess);  // not reached: the last archive's run returns above
}

}  // namespace

Outcome runArchiveChain(const Options& options, const RunEnvironment& environment, const ArchiveRunner& runOne) {
  Disk& disk = environment.disk != nullptr ? *environment.disk : systemDisk();
  bool onSystemDisk = environment.disk == nullptr;
  std::string mainDir, updateDir, madeDirectory, why;
  // Each run reads its archive from here.
  std::vector<UpdateArchive> archives;
  Outcome outcome = findCollection(options, environment, disk, mainDir);
  if (outcome.stops() || (outcome = checkArchives(options, archives)).stops()) return outcome;
  // The lock is this process's for the whole chain; the runs share it.
  if (environment.systemServices && (outcome = lockCollection(mainDir.c_str(), options.dryRun)).stops())
    return outcome;
  if ((outcome = findUpdateDirectory(disk, mainDir, updateDir)).stops()) return outcome;
  if (!updateDir.empty() && !checkUpdateDirectory(disk, updateDir, archives[0], why))
    return refuseArchive(archives[0].path, why);
  if (onSystemDisk && (outcome = checkRoom(mainDir, archives)).stops()) return outcome;
  if (updateDir.empty()) {
    if ((outcome = makeUpdateDirectory(disk, mainDir, options.dryRun, updateDir)).stops()) return outcome;
    if (onSystemDisk) madeDirectory = updateDir;
  }
  if (onSystemDisk && !enterDirectory(updateDir)) return refuse("Could not enter " + quoted(updateDir) + ".");
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  return runChain(archives, disk, updateDir, madeDirectory, runOne);
}

}  // namespace zoma
