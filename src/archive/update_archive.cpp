#include "archive/update_archive.h"

#include <map>
#include <memory>
#include <vector>

#include "archive/entry_name.h"
#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"

namespace zoma {
namespace {

constexpr Permissions kUnstatedFileMode = 0666;

// Keeps the bytes of every file that may be the update script (a script name
// at the top or one level down): which one is, the layout tells once the whole
// archive has been read.
class ScriptKeeper : public ArchiveSink {
 public:
  bool directory(const std::string&, std::string&) override { return true; }
  bool file(const std::string& path, std::string_view bytes, Permissions, std::string&) override {
    std::size_t slash = path.find('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find('/') == std::string::npos && isUpdateScriptName(name)) kept[path] = bytes;
    return true;
  }
  std::map<std::string, std::string> kept;
};

// A directory entry of the update directory, found in any letter case.
struct Found {
  bool exists = false;
  std::string path;  // dir + "/" + the name as stored
  EntryKind kind = EntryKind::kMissing;
};

// The entry of exactly that name where there is one (a drive that keeps
// names in other case apart may hold both), else the first in other case.
class StoredName : public EntryVisitor {
 public:
  explicit StoredName(const std::string& name) : name_(name) {}
  bool visit(const char* entry) override {
    if (name_ == entry) {
      stored = entry;
      return false;
    }
    if (stored.empty() && equalsIgnoringCase(entry, name_.c_str())) stored = entry;
    return true;
  }
  bool needsOrder() const override { return false; }
  std::string stored;

 private:
  const std::string& name_;
};

Found findIn(Disk& disk, const std::string& dir, const std::string& name) {
  Found found;
  StoredName stored(name);
  if (!disk.listDirectory(dir.c_str(), stored) || stored.stored.empty()) return found;
  found.exists = true;
  found.path = dir + "/" + stored.stored;
  found.kind = disk.status(found.path.c_str(), false).kind;
  return found;
}

std::string shownInUpdate(const std::string& updateDir, const std::string& path) {
  std::size_t slash = updateDir.rfind('/');
  return "``" + shownName(updateDir.substr(slash + 1) + path.substr(updateDir.size())) + "''";
}

// Writes the entries into the update directory as they are read.
class Unpacker : public ArchiveSink {
 public:
  Unpacker(Disk& disk, const std::string& updateDir, const UpdateLayout& layout, const UnpackProgress& progress)
      : disk_(disk), updateDir_(updateDir), layout_(layout), progress_(progress) {}

  bool directory(const std::string& path, std::string& why) override {
    std::string inUpdate = pathInUpdate(layout_, path);
    std::string made;
    return inUpdate.empty() || makeDirectories(inUpdate, made, why);
  }

  bool file(const std::string& path, std::string_view bytes, Permissions permissions, std::string& why) override {
    std::string inUpdate = pathInUpdate(layout_, path);
    std::string dir = updateDir_;
    std::string parent(parentPart(inUpdate));
    if (!parent.empty() && !makeDirectories(parent, dir, why)) return false;
    std::string name(lastName(inUpdate));
    std::string target = dir + "/" + name;
    Found old = findIn(disk_, dir, name);
    if (old.exists && (old.kind == EntryKind::kDirectory || disk_.removeFile(old.path.c_str()) != FsError::kNone))
      return failed(old.path, why);
    FsStatus error;
    std::unique_ptr<OutputFile> out =
        disk_.createFile(target.c_str(), permissions != 0 ? permissions : kUnstatedFileMode, true, error);
    if (!out || !out->write(bytes.data(), bytes.size()) || !out->finish()) return failed(target, why);
    return true;
  }

  void progress(std::uint64_t done, std::uint64_t total) override {
    if (progress_) progress_(done, total);
  }

 private:
  bool failed(const std::string& path, std::string& why) {
    why = "``" + shownName(path) + "'' cannot be written in the update directory";
    return false;
  }

  // Makes the directories of inUpdate (a path in the update directory) that are
  // missing; resolved is set to the last one's path on the disk.
  bool makeDirectories(const std::string& inUpdate, std::string& resolved, std::string& why) {
    auto known = resolved_.find(inUpdate);
    if (known != resolved_.end()) {
      resolved = known->second;
      return true;
    }
    std::string dir = updateDir_;
    std::string parent(parentPart(inUpdate));
    if (!parent.empty() && !makeDirectories(parent, dir, why)) return false;
    std::string name(lastName(inUpdate));
    Found there = findIn(disk_, dir, name);
    if (there.exists && there.kind != EntryKind::kDirectory) return failed(there.path, why);
    resolved = there.exists ? there.path : dir + "/" + name;
    if (!there.exists && disk_.makeDirectory(resolved.c_str()) != FsError::kNone) return failed(resolved, why);
    resolved_[inUpdate] = resolved;
    return true;
  }

  Disk& disk_;
  const std::string& updateDir_;
  const UpdateLayout& layout_;
  const UnpackProgress& progress_;
  std::map<std::string, std::string> resolved_;  // directory in the update -> its path on the disk
};

// False when an entry of the update directory stands where the archive needs
// the other kind; walks inUpdate's components as far as they exist.
bool fitsEntry(Disk& disk, const std::string& updateDir, const std::string& inUpdate, bool directory,
               std::string& why) {
  std::string dir = updateDir;
  for (std::size_t start = 0; start < inUpdate.size();) {
    std::size_t slash = inUpdate.find('/', start);
    bool last = slash == std::string::npos;
    Found there = findIn(disk, dir, inUpdate.substr(start, last ? std::string::npos : slash - start));
    if (!there.exists) return true;
    bool needsDirectory = !last || directory;
    if (needsDirectory && there.kind != EntryKind::kDirectory) {
      why = shownInUpdate(updateDir, there.path) + " is no directory, and the archive needs one of that name";
      return false;
    }
    if (!needsDirectory && there.kind == EntryKind::kDirectory) {
      why = shownInUpdate(updateDir, there.path) + " is a directory, and the archive holds a file of that name";
      return false;
    }
    if (last) return true;
    dir = there.path;
    start = slash + 1;
  }
  return true;
}

}  // namespace

bool checkUpdateArchive(const std::string& path, UpdateArchive& archive, std::string& why) {
  archive = UpdateArchive();
  archive.path = path;
  archive.file = path;
  ScriptKeeper scripts;
  if (!readArchiveFile(path.c_str(), &scripts, archive.listing, why) || !checkEntryNames(archive.listing, why) ||
      !findLayout(archive.listing, archive.layout, why))
    return false;
  std::string stored = archive.layout.top.empty() ? archive.layout.script
                                                  : archive.layout.top + "/" + archive.layout.script;
  archive.scriptBytes = scripts.kept[stored];
  return true;
}

bool checkUpdateDirectory(Disk& disk, const std::string& updateDir, const UpdateArchive& archive, std::string& why) {
  NameCollector names;
  // A missing directory is made by the unpacking; one that is there but
  // cannot be read could hide a script.
  EntryStatus status = disk.status(updateDir.c_str(), false);
  if (!disk.listDirectory(updateDir.c_str(), names) && (status.kind != EntryKind::kMissing || status.unknown())) {
    why = "the update directory " + shownInUpdate(updateDir, updateDir) + " cannot be read";
    return false;
  }
  for (const std::string& name : names.names) {
    if (!isUpdateScriptName(name)) continue;
    std::string bytes;
    std::string path = updateDir + "/" + name;
    if (foldedPath(name) == foldedPath(archive.layout.script) && readWholeFile(disk, path.c_str(), bytes) &&
        bytes == archive.scriptBytes)
      continue;
    why = "the update directory already holds the update script " + shownInUpdate(updateDir, path) +
          " of another update; finish that update, or remove its script";
    return false;
  }
  for (const ArchiveItem& item : archive.listing.items) {
    std::string inUpdate = pathInUpdate(archive.layout, item.path);
    if (!inUpdate.empty() && !fitsEntry(disk, updateDir, inUpdate, item.directory, why)) return false;
  }
  return true;
}

bool unpackUpdateArchive(const UpdateArchive& archive, Disk& disk, const std::string& updateDir,
                         const UnpackProgress& progress, std::string& why) {
  Unpacker unpacker(disk, updateDir, archive.layout, progress);
  ArchiveListing listing;
  if (!readArchiveFile(archive.file.c_str(), &unpacker, listing, why)) return false;
  if (listing.items != archive.listing.items) {
    why = "it changed while the tool was reading it";
    return false;
  }
  return true;
}

}  // namespace zoma
