/*
 * Keeps a directory tree in a map of numbered inodes, where directories hold name entries and
 * files hold bytes, each with a second, durable copy that the syncs refresh. A path is turned into
 * names, then walked to a Place, on which queries and changes work. A changing call first asks for
 * a planted fault, then checks its paths, edits the current state, and calls changed() last, so
 * that the hook sees a finished change. Times come from a logical clock, and inodes stay in the
 * map after their last name is gone.
 */
#include "testing/mem_disk.h"

#include <sstream>
#include <utility>

#include "fs/path/ascii.h"

namespace zoma::testing {
namespace {

constexpr const char kWorkDir[] = "/main/update";
constexpr FileIndex kRootInode = 1;
constexpr DeviceId kDevice = 1;

// The names that lead from "/" to path, which starts at the working directory
// unless it is absolute; "." and ".." are resolved in the text, as there are
// no links.
std::vector<std::string> namesOf(const std::string& path) {
  // A relative path is put below the working directory first: "../DOCUMENTS/x" becomes
  // "/main/update/../DOCUMENTS/x" and yields main, DOCUMENTS, x. A ".." at the root is dropped, so
  // no path climbs above "/".
  std::string joined = path.empty() || path[0] != '/' ? std::string(kWorkDir) + "/" + path : path;
  std::vector<std::string> names;
  std::stringstream in(joined);
  for (std::string name; std::getline(in, name, '/');) {
    if (name.empty() || name == ".") continue;
    if (name != "..") {
      names.push_back(name);
    } else if (!names.empty()) {
      names.pop_back();
    }
  }
  return names;
}

// The absolute path of the directory that holds path; "/" for "/" itself.
std::string parentPathOf(const std::string& path) {
  std::vector<std::string> names = namesOf(path);
  std::string parent;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) parent += "/" + names[i];
  return parent.empty() ? "/" : parent;
}

}  // namespace

MemDisk::MemDisk(MemDiskTraits traits, SyncReach drive) : traits_(traits), drive_(drive) {
  // The root must be the first inode made, as numbering starts at 1 and kRootInode relies on that;
  // addDirectory then walks from it.
  makeInode(true, 0777);
  addDirectory(kWorkDir);
}

MemDisk::~MemDisk() = default;

bool MemDisk::sameName(const std::string& a, const std::string& b) const {
  if (!traits_.caseFolding) return a == b;
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAsciiCase(x) == foldAsciiCase(y); });
}

// Tells a missing last name from a missing parent. With no x in /main, "/main/x" gives /main as
// parent, the name x and inode 0, so x can be created; "/main/x/y" gives an empty Place with
// parent 0. "/" has no names, so it gives the root inode with parent 0.
MemDisk::Place MemDisk::locate(const std::string& path) const {
  Place place;
  place.inode = kRootInode;
  for (const std::string& name : namesOf(path)) {
    if (!isDirectory(place.inode)) return Place{};  // a name before the last is missing or no directory
    const std::vector<Entry>& entries = inodes_.at(place.inode).entries;
    auto entry = entryNamed(entries, name);
    place.parent = place.inode;
    place.name = name;
    place.inode = entry == entries.end() ? 0 : entry->inode;
  }
  return place;
}

FileIndex MemDisk::makeInode(bool directory, Permissions permissions) {
  // References into the map stay valid when other inodes are added, so callers may hold one across
  // a call that makes an inode.
  Inode& inode = inodes_[nextInode_];
  inode.directory = directory;
  inode.permissions = permissions;
  stamp(inode);
  return nextInode_++;
}

void MemDisk::addEntry(FileIndex directory, const std::string& name, FileIndex inode) {
  Inode& parent = inodes_.at(directory);
  parent.entries.push_back(Entry{name, inode});
  stamp(parent);
}

// The entry must exist: the search result is used unchecked, so callers locate the name first.
// Only the name goes; the inode stays for open files, other links and durable entries that still
// refer to it.
void MemDisk::dropEntry(FileIndex directory, const std::string& name) {
  Inode& parent = inodes_.at(directory);
  auto entry = entryNamed(parent.entries, name);
  // Must come before the erase, which invalidates the iterator.
  inodes_.at(entry->inode).changed = now();
  parent.entries.erase(entry);
  stamp(parent);
}

void MemDisk::changed() {
  // Stamps made during a change carry the tick before this step, so the next change gets a later
  // time. The hook runs last, with clock and count already moved on.
  ++clock_;
  ++changes_;
  if (hook_) hook_();
}

EntryStatus MemDisk::statusOf(FileIndex inode) const {
  const Inode& node = inodes_.at(inode);
  EntryStatus out;
  out.kind = node.directory ? EntryKind::kDirectory : EntryKind::kRegular;
  out.permissions = node.permissions;
  out.device = kDevice;
  out.inode = inode;
  out.size = node.directory ? 0 : static_cast<FileSize>(node.bytes.size());
  if (!traits_.identities) {
    // A file keeps its inode number here, but a directory's becomes 0, and returning early leaves
    // the times at their defaults.
    if (node.directory) out.inode = 0;
    return out;
  }
  out.modified = node.modified;
  out.changed = node.changed;
  return out;
}

// Builders and what tests read back.

void MemDisk::addFile(const std::string& path, const std::string& bytes, Permissions permissions) {
  addDirectory(parentPathOf(path));
  FileIndex file = addDurable(path, false, traits_.permissionBits ? permissions : 0777);
  // A result of 0 means the path was there already or could not be made, so existing bytes are not
  // overwritten.
  if (file != 0) inodes_.at(file).bytes = inodes_.at(file).durableBytes = bytes;
}

void MemDisk::addDirectory(const std::string& path) {
  if (locate(path).inode != 0) return;
  // The recursion ends at the first ancestor that exists, at the latest "/", which the constructor
  // made.
  addDirectory(parentPathOf(path));
  addDurable(path, true, 0777);
}

FileIndex MemDisk::addDurable(const std::string& path, bool directory, Permissions permissions) {
  Place place = locate(path);
  if (place.inode != 0 || !isDirectory(place.parent)) return 0;  // there already, or a file in the way
  FileIndex inode = makeInode(directory, permissions);
  addEntry(place.parent, place.name, inode);
  // Only this one entry is made durable; other entries of the parent that were not synced stay
  // that way. The clock moves on without changed(), so neither the change count nor the hook
  // notices a builder.
  inodes_.at(place.parent).durableEntries.push_back(Entry{place.name, inode});
  ++clock_;
  return inode;
}

std::string MemDisk::contents(const std::string& path) const {
  Place place = locate(path);
  return place.inode == 0 || isDirectory(place.inode) ? "<missing>" : inodes_.at(place.inode).bytes;
}

bool MemDisk::exists(const std::string& path) const { return locate(path).inode != 0; }

Permissions MemDisk::permissions(const std::string& path) const {
  Place place = locate(path);
  return place.inode == 0 || isDirectory(place.inode) ? 0 : inodes_.at(place.inode).permissions;
}

std::string MemDisk::tree() const {
  std::map<std::string, std::string> lines;
  std::vector<std::pair<FileIndex, std::string>> pending = {{kRootInode, ""}};
  while (!pending.empty()) {
    // Copied out, because the pop and the later pushes would leave a reference into the vector
    // dangling. The order of the walk does not matter, as the map sorts the lines by path.
    auto [directory, shown] = pending.back();
    pending.pop_back();
    for (const Entry& entry : inodes_.at(directory).entries) {
      const Inode& node = inodes_.at(entry.inode);
      std::string path = shown + "/" + entry.name;
      lines[path] = node.directory ? path + "/" : path + "=" + node.bytes;
      if (node.directory) pending.push_back({entry.inode, path});
    }
  }
  std::string out;
  for (const auto& [path, line] : lines) out += line + "\n";
  return out;
}

// Faults.

FsStatus MemDisk::fault(const char* call, const char* path) {
  calls_.push_back(call);
  return unrecordedFault(call, path);
}

FsStatus MemDisk::unrecordedFault(const char* call, const char* path) {
  // Counted per call name, whether or not the call then fails. A planted fault hits when its
  // number comes up and is passed for good afterwards; it goes before the answer of faultWhen_.
  int count = ++callCounts_[call];
  auto planted = faults_.find(call);
  if (planted != faults_.end()) {
    for (const auto& [at, error] : planted->second) {
      if (at == count) return FsStatus(error, path);
    }
  }
  return FsStatus(faultWhen_ ? faultWhen_(call, path) : FsError::kNone, path);
}

void MemDisk::failCall(const std::string& call, int count, FsError error) {
  // Stored as an absolute count: after three calls, a count of 2 plants the fault on the fifth.
  faults_[call].push_back({callCounts_[call] + count, error});
}

void MemDisk::clearFaults() {
  // The call counts are kept, so faults planted later still count from the calls made so far.
  faults_.clear();
  faultWhen_ = {};
}

bool MemDisk::takeSpace(std::size_t count) {
  if (spaceLeft_ < 0) return true;
  if (static_cast<long>(count) > spaceLeft_) {
    // One block that does not fit uses up the rest: with 10 bytes left, a block of 12 fails, and a
    // block of 4 after it fails too.
    spaceLeft_ = 0;
    return false;
  }
  spaceLeft_ -= static_cast<long>(count);
  return true;
}

// Queries.

bool MemDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  Place place = locate(path);
  if (!isDirectory(place.inode)) return false;
  // A copy, as the visitor may change the directory.
  std::vector<Entry> entries = inodes_.at(place.inode).entries;
  for (const Entry& entry : entries) {
    // A visitor that stops early still makes the listing a success; false is kept for a path that
    // is no directory.
    if (!visitor.visit(entry.name.c_str())) break;
  }
  return true;
}

bool MemDisk::isListable(const char* path) { return isDirectory(locate(path).inode); }

EntryStatus MemDisk::status(const char* path, bool) {
  Place place = locate(path);
  return place.inode == 0 ? EntryStatus{} : statusOf(place.inode);
}

bool MemDisk::followLink(const char*, PathText&) { return false; }

// Changes of names.

FsStatus MemDisk::makeDirectory(const char* path) {
  if (FsStatus error = fault("makeDirectory", path); !error.ok()) return error;
  Place place = locate(path);
  if (place.inode != 0) return FsStatus(FsError::kExists, path);
  if (!isDirectory(place.parent)) return FsStatus(FsError::kNotFound, path);
  // The new name enters only the parent's current entries; it becomes durable when the parent or
  // the whole file system is synced.
  addEntry(place.parent, place.name, makeInode(true, 0777));
  changed();
  return {};
}

FsStatus MemDisk::removeDirectory(const char* path) {
  if (FsStatus error = fault("removeDirectory", path); !error.ok()) return error;
  Place place = locate(path);
  return isDirectory(place.inode) ? remove(place, path) : FsStatus(FsError::kNotFound, path);
}

FsStatus MemDisk::removeFile(const char* path) {
  if (FsStatus error = fault("removeFile", path); !error.ok()) return error;
  return remove(locate(path), path);
}

FsStatus MemDisk::remove(const Place& place, const char* path) {
  if (place.inode == 0) return FsStatus(FsError::kNotFound, path);
  if (place.parent == 0) return FsStatus(FsError::kDenied, path);  // "/"
  // Files hold no entries, so this test only ever stops a directory that is not empty.
  if (!inodes_.at(place.inode).entries.empty()) return FsStatus(FsError::kNotEmpty, path);
  dropEntry(place.parent, place.name);
  changed();
  return {};
}

FsStatus MemDisk::rename(const char* from, const char* to) {
  if (FsStatus error = fault("rename", from); !error.ok()) return error;
  return move(from, to);
}

FsStatus MemDisk::renameNoReplace(const char* from, const char* to) {
  if (FsStatus error = fault("renameNoReplace", from); !error.ok()) return error;
  if (!traits_.renameNoReplace) return FsStatus(FsError::kNotSupported, from);
  // With case folding, another spelling of from's own name counts as existing, so a change of
  // letter case alone fails here.
  if (exists(to)) return FsStatus(FsError::kExists, from);
  return move(from, to);
}

FsStatus MemDisk::move(const char* from, const char* to) {
  // Both places are found before anything is edited. They hold inode numbers and copied names, not
  // iterators, so they stay usable while entries are dropped and added.
  Place source = locate(from), target = locate(to);
  if (source.inode == 0 || source.parent == 0) return FsStatus(FsError::kNotFound, from);
  if (isDirectory(source.inode)) return FsStatus(FsError::kNotSupported, from);  // the tool never renames directories
  if (isDirectory(target.inode)) return FsStatus(FsError::kIo, from);
  if (!isDirectory(target.parent)) return FsStatus(FsError::kNotFound, from);
  Inode& directory = inodes_.at(target.parent);
  if (target.parent == source.parent && sameName(target.name, source.name)) {
    // The same entry, perhaps under another case: only the stored name changes.
    entryNamed(directory.entries, source.name)->name = target.name;
    stamp(directory);
  } else if (target.inode != source.inode) {
    // Two names of one file are left as they are, as POSIX says.
    if (target.inode != 0) dropEntry(target.parent, target.name);
    // The replaced target, if there is one, is dropped first, or its directory would hold two
    // entries of one name. All steps count as one change, so the hook never sees the file without
    // a name.
    dropEntry(source.parent, source.name);
    addEntry(target.parent, target.name, source.inode);
  }
  changed();
  return {};
}

FsStatus MemDisk::link(const char* from, const char* to) {
  if (FsStatus error = fault("link", from); !error.ok()) return error;
  if (!traits_.hardLinks) return FsStatus(FsError::kNotSupported, from);
  Place source = locate(from), target = locate(to);
  if (source.inode == 0 || isDirectory(source.inode)) return FsStatus(FsError::kNotFound, from);
  if (target.inode != 0) return FsStatus(FsError::kExists, from);
  if (!isDirectory(target.parent)) return FsStatus(FsError::kNotFound, from);
  addEntry(target.parent, target.name, source.inode);
  // Linking alters the file's change time but not its modification time; addEntry has stamped the
  // directory.
  inodes_.at(source.inode).changed = now();
  changed();
  return {};
}

// Syncs.

void MemDisk::storeFile(Inode& file) {
  file.durableBytes = file.bytes;
  ++fileSyncs_;
  changed();
}

FsStatus MemDisk::syncDirectory(const char* path) {
  if (FsStatus error = fault("syncDirectory", path); !error.ok()) return error;
  Place place = locate(path);
  if (!isDirectory(place.inode)) return FsStatus(FsError::kNotFound, path);
  Inode& directory = inodes_.at(place.inode);
  // Stores names only: the bytes of the files listed and the entries of subdirectories need syncs
  // of their own.
  directory.durableEntries = directory.entries;
  ++directorySyncs_;
  changed();
  return {};
}

FsStatus MemDisk::syncFileSystem(const char* path) {
  if (FsStatus error = fault("syncFileSystem", path); !error.ok()) return error;
  if (!isDirectory(locate(path).inode)) return FsStatus(FsError::kNotFound, path);
  // A FUSE driver never hears of it.
  for (auto& [number, inode] : inodes_) {
    // On such a drive nothing is stored, yet the call succeeds and is counted as a sync and a
    // change.
    if (drive_ == SyncReach::kEachFile) break;
    inode.durableBytes = inode.bytes;
    inode.durableEntries = inode.entries;
  }
  ++fileSystemSyncs_;
  changed();
  return {};
}

FsStatus MemDisk::syncFile(const char* path) {
  if (FsStatus error = fault("syncFile", path); !error.ok()) return error;
  Place place = locate(path);
  if (place.inode == 0) return FsStatus(FsError::kNotFound, path);
  if (isDirectory(place.inode)) return FsStatus(FsError::kIo, path);
  // Makes the bytes durable but not the name, which needs a sync of the parent directory.
  storeFile(inodes_.at(place.inode));
  return {};
}

std::string treeBelow(MemDisk& disk, const std::string& dir, const std::string& leftOut) {
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return dir + " unlisted\n";
  // The disk lists in creation order, so sorting makes trees comparable when the same entries were
  // made in another order.
  std::sort(listing.names.begin(), listing.names.end());
  std::string out;
  for (const std::string& name : listing.names) {
    std::string path = dir + "/" + name;
    if (name == leftOut) continue;
    if (disk.status(path.c_str(), false).kind == EntryKind::kDirectory)
      out += path + "/\n" + treeBelow(disk, path, leftOut);
    else
      out += path + "=" + disk.contents(path) + "\n";
  }
  return out;
}

}  // namespace zoma::testing
