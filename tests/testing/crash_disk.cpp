/*
 * Simulates a file system whose inodes hold a current and a durable state side by side, so that a
 * test can see what a power loss would leave. The path operations resolve names through locate,
 * check the resulting Place, change the current state, stamp the times and end in changed(), which
 * moves the clock and runs the hook. The sync calls copy current state to durable state, and
 * crashImage builds a second disk from the durable bytes and the names that survive. Entries refer
 * to inodes by number, and operations on a disk erase nothing from its inodes_, so those numbers
 * stay valid.
 */
#include "testing/crash_disk.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "fs/path/ascii.h"

namespace zoma::testing {
namespace {

constexpr const char kWorkDir[] = "/main/update";
// Must equal the first number makeInode hands out, as the constructor makes the root before
// anything else.
constexpr FileIndex kRootInode = 1;
constexpr DeviceId kDevice = 1;

// The names that lead from "/" to path, which starts at the working directory
// unless it is absolute; "." and ".." are resolved in the text, as there are
// no links.
std::vector<std::string> namesOf(const std::string& path) {
  // "../A/b" becomes "/main/update/../A/b" and so the names main, A, b. An empty path means the
  // working directory.
  std::string joined = path.empty() || path[0] != '/' ? std::string(kWorkDir) + "/" + path : path;
  std::vector<std::string> names;
  std::stringstream in(joined);
  for (std::string name; std::getline(in, name, '/');) {
    if (name.empty() || name == ".") continue;
    if (name != "..") {
      names.push_back(name);
    } else if (!names.empty()) {
      // At the root, ".." has nothing to take away and stays there: "/../a" gives just a.
      names.pop_back();
    }
  }
  return names;
}

// The absolute path of the directory that holds path; "/" for "/" itself.
std::string parentPathOf(const std::string& path) {
  std::vector<std::string> names = namesOf(path);
  std::string parent;
  // Comparing i + 1 instead of subtracting from size() keeps the unsigned arithmetic from wrapping
  // when there are no names.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) parent += "/" + names[i];
  return parent.empty() ? "/" : parent;
}

// Holds its own copy of bytes and status, so later writes, renames or removals on the disk don't
// show through a reader already open.
class CrashInput : public InputFile {
 public:
  CrashInput(std::string bytes, const EntryStatus& status) : bytes_(std::move(bytes)), status_(status) {}
  FileSize size() const override { return static_cast<FileSize>(bytes_.size()); }
  ReadCount readAt(void* into, std::size_t count, FileSize offset) override {
    // This check also keeps the subtraction below from wrapping. A negative offset becomes huge in
    // the cast and reads nothing.
    if (static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
    // A read may be short: with 10 bytes held, asking for 4 at offset 8 gives 2.
    std::size_t n = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<ReadCount>(n);
  }
  bool entryStatus(EntryStatus& status) const override {
    status = status_;
    return true;
  }

 private:
  std::string bytes_;
  EntryStatus status_;
};

}  // namespace

// Writes go to the inode, not to a name: a file renamed or removed while open
// still takes them, as on a POSIX file system.
class CrashDisk::Output : public OutputFile {
 public:
  // Keeps a reference to the disk, which must therefore outlive the open file.
  Output(CrashDisk& disk, FileIndex inode) : disk_(disk), inode_(inode) {}

  bool write(const Block* blocks, int count) override {
    Inode& file = disk_.inodes_.at(inode_);
    // All blocks of one call make a single change, so a crash image taken by the hook can't fall
    // between them. durableBytes stays behind until a sync.
    for (int i = 0; i < count; ++i) file.bytes.append(static_cast<const char*>(blocks[i].data), blocks[i].size);
    disk_.stamp(file);
    disk_.changed();
    return true;
  }

  void takeOwnerAndMode(const EntryStatus& like) override {
    // Returns before changed(), so without permission bits the call isn't counted.
    if (!disk_.traits_.permissionBits) return;
    Inode& file = disk_.inodes_.at(inode_);
    file.permissions = like.permissions & 07777;
    file.changed = disk_.now();
    disk_.changed();
  }

  bool sync() override {
    Inode& file = disk_.inodes_.at(inode_);
    // Stores the bytes only; the name that leads to them becomes durable through its directory.
    file.durableBytes = file.bytes;
    ++disk_.fileSyncs_;
    disk_.changed();
    return true;
  }

  bool finish() override {
    disk_.changed();
    return true;
  }

  FsStatus error() const override { return {}; }

 private:
  CrashDisk& disk_;
  FileIndex inode_;
};

CrashDisk::CrashDisk(MemDiskTraits traits, SyncReach drive) : traits_(traits), drive_(drive) {
  // The root has to come first to get number kRootInode, since addDirectory starts its search
  // there.
  makeInode(true, 0777);
  addDirectory(kWorkDir);
}

CrashDisk::~CrashDisk() = default;

bool CrashDisk::sameName(const std::string& a, const std::string& b) const {
  if (!traits_.caseFolding) return a == b;
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAsciiCase(x) == foldAsciiCase(y); });
}

// Callers tell the outcomes apart by the numbers. A missing last name leaves parent set and inode
// 0; a missing or non-directory name earlier leaves both 0; "/" has its inode but parent 0. A
// nonzero parent is thus a directory.
CrashDisk::Place CrashDisk::locate(const std::string& path) const {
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

// The new inode is in no directory until addEntry names it. Numbers only go up, so one is not
// given out twice on a disk.
FileIndex CrashDisk::makeInode(bool directory, Permissions permissions) {
  Inode& inode = inodes_[nextInode_];
  inode.directory = directory;
  inode.permissions = permissions;
  stamp(inode);
  return nextInode_++;
}

// Touches the current entries only, and doesn't look for a duplicate: the caller has made sure the
// name is free.
void CrashDisk::addEntry(FileIndex directory, const std::string& name, FileIndex inode) {
  Inode& parent = inodes_.at(directory);
  parent.entries.push_back(Entry{name, inode});
  stamp(parent);
}

void CrashDisk::dropEntry(FileIndex directory, const std::string& name) {
  Inode& parent = inodes_.at(directory);
  auto entry = entryNamed(parent.entries, name);
  // Must precede the erase, which invalidates entry. The inode itself stays in the map, as durable
  // entries, other links or open files may still refer to it.
  inodes_.at(entry->inode).changed = now();
  parent.entries.erase(entry);
  stamp(parent);
}

// Comes last in an operation, so the hook sees the finished state. Everything stamped before it
// shares one tick; the next operation gets a later one.
void CrashDisk::changed() {
  ++clock_;
  ++changes_;
  if (hook_) hook_();
}

EntryStatus CrashDisk::statusOf(FileIndex inode) const {
  const Inode& node = inodes_.at(inode);
  EntryStatus out;
  out.kind = node.directory ? EntryKind::kDirectory : EntryKind::kRegular;
  out.permissions = node.permissions;
  out.device = kDevice;
  out.inode = inode;
  out.size = node.directory ? 0 : static_cast<FileSize>(node.bytes.size());
  out.modified = node.modified;
  out.changed = node.changed;
  return out;
}

void CrashDisk::addFile(const std::string& path, const std::string& bytes, Permissions permissions) {
  addDirectory(parentPathOf(path));
  FileIndex file = addDurable(path, false, traits_.permissionBits ? permissions : 0777);
  // A result of 0 means the path was taken or blocked, and an existing file keeps its bytes.
  if (file != 0) inodes_.at(file).bytes = inodes_.at(file).durableBytes = bytes;
}

void CrashDisk::addDirectory(const std::string& path) {
  // Also ends the recursion, since "/" is found at the latest.
  if (locate(path).inode != 0) return;
  addDirectory(parentPathOf(path));
  addDurable(path, true, 0777);
}

FileIndex CrashDisk::addDurable(const std::string& path, bool directory, Permissions permissions) {
  Place place = locate(path);
  if (place.inode != 0 || !isDirectory(place.parent)) return 0;  // there already, or a file in the way
  FileIndex inode = makeInode(directory, permissions);
  addEntry(place.parent, place.name, inode);
  inodes_.at(place.parent).durableEntries.push_back(Entry{place.name, inode});
  // Advances the clock without calling changed(), so builders leave the change count alone and
  // don't run the hook.
  ++clock_;
  return inode;
}

std::string CrashDisk::contents(const std::string& path) const {
  Place place = locate(path);
  return place.inode == 0 || isDirectory(place.inode) ? "<missing>" : inodes_.at(place.inode).bytes;
}

bool CrashDisk::exists(const std::string& path) const { return locate(path).inode != 0; }

Permissions CrashDisk::permissions(const std::string& path) const {
  Place place = locate(path);
  return place.inode == 0 || isDirectory(place.inode) ? 0 : inodes_.at(place.inode).permissions;
}

std::string CrashDisk::tree() const {
  // The map sorts the lines by path, so the order in which directories are visited doesn't matter.
  // A file with two hard links gets a line for each name.
  std::map<std::string, std::string> lines;
  std::vector<std::pair<FileIndex, std::string>> pending = {{kRootInode, ""}};
  while (!pending.empty()) {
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

std::unique_ptr<CrashDisk> CrashDisk::crashImage(CrashModel model, std::uint64_t seed) const {
  std::mt19937_64 random(seed);
  auto image = std::make_unique<CrashDisk>(traits_, drive_);
  // The constructor has already made the root and the working directory; the image must hold only
  // what is copied below.
  image->inodes_.clear();
  // Carrying on the numbers and the clock keeps new inodes of the image from colliding with copied
  // ones, and its times from running backwards.
  image->nextInode_ = nextInode_;
  image->clock_ = clock_;
  // Only what a name on the device reaches from "/" is copied. A directory is
  // reached by one name at most (directories are neither renamed nor linked);
  // should a second entry name it all the same, the image drops that entry
  // rather than give the directory two parents.
  std::set<FileIndex> reached = {kRootInode};
  std::vector<FileIndex> pending = {kRootInode};
  while (!pending.empty()) {
    FileIndex at = pending.back();
    pending.pop_back();
    const Inode& inode = inodes_.at(at);
    Inode& copy = image->inodes_[at];
    copy = inode;
    copy.bytes = inode.durableBytes;
    if (inode.directory) {
      // Even under kNamesKept a file's bytes are the durable ones; the model decides only about
      // entries.
      std::vector<Entry> kept = model == CrashModel::kNamesKept ? inode.entries : entriesAfterCrash(inode, random);
      copy.entries.clear();
      for (const Entry& entry : kept) {
        bool first = reached.insert(entry.inode).second;
        if (first) pending.push_back(entry.inode);
        // A file met again under another name is a hard link and keeps that entry, though its
        // inode is queued once.
        if (first || !isDirectory(entry.inode)) copy.entries.push_back(entry);
      }
    }
    copy.durableEntries = copy.entries;
  }
  return image;
}

// The entries of directory on the device: each that differs between the
// durable and the current entries takes one of its two states at random.
std::vector<CrashDisk::Entry> CrashDisk::entriesAfterCrash(const Inode& directory, std::mt19937_64& random) const {
  // Draws come from the one generator of the whole image and only for entries that differ, so the
  // same state and seed repeat the same choices.
  auto keepsCurrent = [&random] { return (random() & 1) != 0; };
  std::vector<Entry> out = directory.durableEntries;
  for (const Entry& current : directory.entries) {
    auto durable = entryNamed(out, current.name);
    // Names are also compared exactly, because under case folding a rename from "a" to "A" finds
    // the same entry and still counts as a difference.
    if (durable != out.end() && durable->inode == current.inode && durable->name == current.name) continue;
    if (!keepsCurrent()) continue;
    if (durable != out.end()) {
      *durable = current;
    } else {
      out.push_back(current);
    }
  }
  // Names in both lists were settled above; what remains are removals. An unsynced rename of a to
  // b is two separate draws, one for adding b and one for removing a, so the image may show a, b,
  // both or neither.
  for (const Entry& durable : directory.durableEntries) {
    auto current = entryNamed(directory.entries, durable.name);
    if (current == directory.entries.end() && keepsCurrent()) out.erase(entryNamed(out, durable.name));
  }
  return out;
}

bool CrashDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  Place place = locate(path);
  if (!isDirectory(place.inode)) return false;
  // A copy, as the visitor may change the directory.
  std::vector<Entry> entries = inodes_.at(place.inode).entries;
  for (const Entry& entry : entries) {
    // A visitor that stops early is no failure: the listing still returns true.
    if (!visitor.visit(entry.name.c_str())) break;
  }
  return true;
}

bool CrashDisk::isListable(const char* path) { return isDirectory(locate(path).inode); }

EntryStatus CrashDisk::status(const char* path, bool) {
  Place place = locate(path);
  return place.inode == 0 ? EntryStatus{} : statusOf(place.inode);
}

bool CrashDisk::followLink(const char*, PathText&) { return false; }

std::unique_ptr<InputFile> CrashDisk::openInput(const char* path, FsStatus& error) {
  Place place = locate(path);
  if (place.inode == 0 || isDirectory(place.inode)) {
    error = FsStatus(FsError::kNotFound, path);
    return nullptr;
  }
  error = FsStatus();
  return std::make_unique<CrashInput>(inodes_.at(place.inode).bytes, statusOf(place.inode));
}

std::unique_ptr<OutputFile> CrashDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  // The fault is asked before the path is looked up, so an injected failure leaves the disk
  // untouched.
  if ((error = fault("createFile", path)) != FsError::kNone) return nullptr;
  Place place = locate(path);
  if (place.inode != 0 && (exclusive || isDirectory(place.inode))) {
    error = isDirectory(place.inode) ? FsStatus(FsError::kIo, path) : FsStatus(FsError::kExists, path);
    return nullptr;
  }
  if (place.inode == 0) {
    if (!isDirectory(place.parent)) {
      error = FsStatus(FsError::kNotFound, path);
      return nullptr;
    }
    // The mask drops write permission for group and others, as a umask of 022 would: 0666 becomes
    // 0644.
    place.inode = makeInode(false, traits_.permissionBits ? (mode & 0755) : 0777);
    addEntry(place.parent, place.name, place.inode);
  }
  // An existing file keeps its inode, permissions and links. durableBytes is left alone, so a
  // crash before the next sync brings the old contents back.
  inodes_.at(place.inode).bytes.clear();
  return opened(place.inode, error);
}

std::unique_ptr<OutputFile> CrashDisk::openToAppend(const char* path, FileSize keep, FsStatus& error) {
  Place place = locate(path);
  // keep is tested for being negative before the cast to an unsigned type. A keep beyond the end
  // fails rather than padding the file.
  if (place.inode == 0 || isDirectory(place.inode) || keep < 0 ||
      inodes_.at(place.inode).bytes.size() < static_cast<std::size_t>(keep)) {
    error = place.inode == 0 ? FsStatus(FsError::kNotFound, path) : FsStatus(FsError::kIo, path);
    return nullptr;
  }
  // Cuts the current bytes only: with 10 synced bytes and keep 6, a crash now still leaves all 10.
  inodes_.at(place.inode).bytes.resize(static_cast<std::size_t>(keep));
  return opened(place.inode, error);
}

std::unique_ptr<OutputFile> CrashDisk::opened(FileIndex file, FsStatus& error) {
  stamp(inodes_.at(file));
  error = FsStatus();
  // The hook runs before the caller receives its OutputFile, so an image can show the file created
  // or cut but not yet written.
  changed();
  return std::make_unique<Output>(*this, file);
}

FsStatus CrashDisk::makeDirectory(const char* path) {
  Place place = locate(path);
  if (place.inode != 0) return FsStatus(FsError::kExists, path);
  if (!isDirectory(place.parent)) return FsStatus(FsError::kNotFound, path);
  addEntry(place.parent, place.name, makeInode(true, 0777));
  changed();
  return {};
}

FsStatus CrashDisk::removeDirectory(const char* path) {
  Place place = locate(path);
  return isDirectory(place.inode) ? remove(place, path) : FsStatus(FsError::kNotFound, path);
}

FsStatus CrashDisk::removeFile(const char* path) {
  FsStatus error = fault("removeFile", path);
  return error != FsError::kNone ? error : remove(locate(path), path);
}

FsStatus CrashDisk::remove(const Place& place, const char* path) {
  if (place.inode == 0) return FsStatus(FsError::kNotFound, path);
  if (place.parent == 0) return FsStatus(FsError::kDenied, path);  // "/"
  // Files have no entries, so this stops only directories that still hold something.
  if (!inodes_.at(place.inode).entries.empty()) return FsStatus(FsError::kNotEmpty, path);
  dropEntry(place.parent, place.name);
  changed();
  return {};
}

FsStatus CrashDisk::rename(const char* from, const char* to) {
  FsStatus error = fault("rename", from);
  return error != FsError::kNone ? error : move(from, to);
}

FsStatus CrashDisk::renameNoReplace(const char* from, const char* to) {
  if (!traits_.renameNoReplace) return FsStatus(FsError::kNotSupported, from);
  if (exists(to)) return FsStatus(FsError::kExists, from);
  return move(from, to);
}

FsStatus CrashDisk::move(const char* from, const char* to) {
  // Both paths are resolved and checked before the first modification, so a failed move leaves no
  // half-done state.
  Place source = locate(from), target = locate(to);
  if (source.inode == 0 || source.parent == 0) return FsStatus(FsError::kNotFound, from);
  if (isDirectory(source.inode)) return FsStatus(FsError::kNotSupported, from);  // the tool never renames directories
  if (isDirectory(target.inode)) return FsStatus(FsError::kIo, from);
  if (!isDirectory(target.parent)) return FsStatus(FsError::kNotFound, from);
  Inode& directory = inodes_.at(target.parent);
  // Under case folding, "a.sid" and "A.sid" find one entry here; treating it as a target to
  // replace would drop the file being renamed.
  if (target.parent == source.parent && sameName(target.name, source.name)) {
    // The same entry, perhaps under another case: only the stored name changes.
    entryNamed(directory.entries, source.name)->name = target.name;
    stamp(directory);
  } else if (target.inode != source.inode) {
    // Two names of one file are left as they are, as POSIX says.
    if (target.inode != 0) dropEntry(target.parent, target.name);
    // Dropping finds the entry by name, so it doesn't matter that removing the target may have
    // shifted positions in the same directory.
    dropEntry(source.parent, source.name);
    addEntry(target.parent, target.name, source.inode);
  }
  // Reached by the two-links case too, which counts as a change although no entry moved.
  changed();
  return {};
}

FsStatus CrashDisk::link(const char* from, const char* to) {
  if (!traits_.hardLinks) return FsStatus(FsError::kNotSupported, from);
  if (FsStatus error = fault("link", from); !error.ok()) return error;
  Place source = locate(from), target = locate(to);
  if (source.inode == 0 || isDirectory(source.inode)) return FsStatus(FsError::kNotFound, from);
  if (target.inode != 0) return FsStatus(FsError::kExists, from);
  if (!isDirectory(target.parent)) return FsStatus(FsError::kNotFound, from);
  // Both names now lead to one inode, so a write or sync through either shows in both.
  addEntry(target.parent, target.name, source.inode);
  inodes_.at(source.inode).changed = now();
  changed();
  return {};
}

FsStatus CrashDisk::syncDirectory(const char* path) {
  Place place = locate(path);
  if (!isDirectory(place.inode)) return FsStatus(FsError::kNotFound, path);
  Inode& directory = inodes_.at(place.inode);
  // Covers this directory's own names, not its files' bytes or its subdirectories' entries. After
  // a move between directories, both need a sync before the rename is fully durable.
  directory.durableEntries = directory.entries;
  ++directorySyncs_;
  changed();
  return {};
}

FsStatus CrashDisk::syncFileSystem(const char* path) {
  if (!isDirectory(locate(path).inode)) return FsStatus(FsError::kNotFound, path);
  // A FUSE driver never hears of it.
  for (auto& [number, inode] : inodes_) {
    // With a kEachFile drive the loop stores nothing, yet the call succeeds and is counted as a
    // sync and a change.
    if (drive_ == SyncReach::kEachFile) break;
    inode.durableBytes = inode.bytes;
    inode.durableEntries = inode.entries;
  }
  ++fileSystemSyncs_;
  changed();
  return {};
}

FsStatus CrashDisk::syncFile(const char* path) {
  Place place = locate(path);
  if (place.inode == 0) return FsStatus(FsError::kNotFound, path);
  if (isDirectory(place.inode)) return FsStatus(FsError::kIo, path);
  Inode& file = inodes_.at(place.inode);
  // Works on the inode, so syncing one hard link makes the bytes durable for its other names too.
  file.durableBytes = file.bytes;
  ++fileSyncs_;
  changed();
  return {};
}

}  // namespace zoma::testing
