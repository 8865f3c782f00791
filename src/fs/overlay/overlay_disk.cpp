#include "fs/overlay/overlay_disk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "fs/path/ascii.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "platform/process_info.h"

namespace zoma {
namespace {

// The device number of every entry the overlay makes. No mounted file system
// has it, so a file of the overlay is never taken for a base file.
constexpr DeviceId kOverlayDevice = static_cast<DeviceId>(-1);

// Contents held in memory, read as they are at each read.
class MemoryInput : public InputFile {
 public:
  explicit MemoryInput(std::shared_ptr<const std::string> bytes)
      : bytes_(std::move(bytes)), size_(static_cast<FileSize>(bytes_->size())) {}

  FileSize size() const override { return size_; }

  ReadCount readAt(void* into, std::size_t count, FileSize offset) override {
    if (offset < 0) return -1;
    std::size_t from = static_cast<std::size_t>(offset);
    if (from >= bytes_->size()) return 0;
    std::size_t length = count < bytes_->size() - from ? count : bytes_->size() - from;
    std::memcpy(into, bytes_->data() + from, length);
    return static_cast<ReadCount>(length);
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  FileSize size_;
};

// Adds what it writes to the overlay's count of bytes held.
class MemoryOutput : public OutputFile {
 public:
  MemoryOutput(std::shared_ptr<std::string> bytes, std::shared_ptr<EntryStatus> status, std::size_t& held,
               const char* path)
      : bytes_(std::move(bytes)), status_(std::move(status)), held_(held), path_(path) {}

  bool write(const Block* blocks, int count) override {
    try {
      for (int i = 0; i < count; ++i) {
        bytes_->append(static_cast<const char*>(blocks[i].data), blocks[i].size);
        held_ += blocks[i].size;
      }
      return true;
    } catch (const std::bad_alloc&) {
      // Memory is the overlay's disk space.
      if (error_.ok()) error_ = FsStatus(FsError::kNoSpace, path_);
      return false;
    }
  }

  void takeOwnerAndMode(const EntryStatus& like) override {
    status_->permissions = like.permissions;
    status_->owner = like.owner;
    status_->group = like.group;
  }

  bool finish() override { return error_ == FsError::kNone; }
  FsStatus error() const override { return error_; }

 private:
  std::shared_ptr<std::string> bytes_;
  std::shared_ptr<EntryStatus> status_;
  std::size_t& held_;
  std::string path_;
  FsStatus error_;
};

// Stops a listing at its first entry.
class AnyEntry : public EntryVisitor {
 public:
  bool visit(const char*) override {
    found = true;
    return false;
  }
  bool needsOrder() const override { return false; }
  bool found = false;
};

// Listed after the base's names: the entry exists and did not take a base
// entry's place.
bool listedAfterBase(EntryKind kind, bool listedAtBase) { return kind != EntryKind::kMissing && !listedAtBase; }

// Hides a base name where the base lists it.
bool hidesBaseName(EntryKind kind, bool shadowsBase, bool listedAtBase) {
  return shadowsBase && !(kind != EntryKind::kMissing && listedAtBase);
}

std::string_view parentOf(std::string_view key) { return parentPart(key); }

// A name longer than file systems take (NAME_MAX, 255 bytes on every one the
// tool runs on), which the base would refuse to create (ENAMETOOLONG).
bool nameTooLong(std::string_view key) { return key.size() - parentOf(key).size() - 1 > 255; }

// The path of a key for the base; the root's key is empty.
const char* baseText(const std::string& key) { return key.empty() ? "/" : key.c_str(); }

std::string foldedKey(std::string_view key) {
  std::string folded(key);
  for (char& c : folded) c = foldAsciiCase(c);
  return folded;
}

// A name that FAT or exFAT may refuse, store otherwise, or fold beyond the
// ASCII letters: control characters, the characters Windows reserves, bytes
// of non-ASCII letters, and a dot or space at the end.
bool mayBeStoredOtherwise(std::string_view name) {
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || std::strchr("\"*:<>?\\|", c) != nullptr) return true;
  }
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

// The names of a listing that match one name in any letter case: the
// first, and whether there are more.
class CaseMatches : public EntryVisitor {
 public:
  explicit CaseMatches(const char* name) : name_(name) {}
  bool visit(const char* entry) override {
    if (equalsIgnoringCase(entry, name_)) names.emplace_back(entry);
    return true;
  }
  bool needsOrder() const override { return false; }
  std::vector<std::string> names;

 private:
  const char* name_;
};

}  // namespace

// Passes the base's listing on, less the names the overlay hides.
class OverlayDisk::Merger : public EntryVisitor {
 public:
  Merger(const NameSet& hidden, EntryVisitor& visitor) : hidden_(hidden), visitor_(visitor) {}

  bool visit(const char* name) override {
    if (hidden_.find(std::string_view(name)) != hidden_.end()) return true;
    going_ = visitor_.visit(name);
    return going_;
  }

  bool stopped() const { return !going_; }

 private:
  const NameSet& hidden_;
  EntryVisitor& visitor_;
  bool going_ = true;
};

OverlayDisk::OverlayDisk(Disk& base, std::string workingDirectory) : base_(base) {
  workingDirectory_ = keyOf(("/" + workingDirectory).c_str());
  // New files get the permission bits a real creation would give them.
  creationMask_ = creationMask();
  // The process keeps its identity for the run: asked once, not per file.
  owner_ = effectiveOwner();
  group_ = effectiveGroup();
}

OverlayDisk::~OverlayDisk() = default;

std::string OverlayDisk::keyOf(const char* path) const {
  std::string key = *path == '/' ? std::string() : workingDirectory_;
  bool named = false;  // a name came before: "." or ".." then depend on what it is
  for (const char* p = path; *p != '\0';) {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '/') ++p;
    std::size_t length = static_cast<std::size_t>(p - start);
    bool dot = length == 1 && start[0] == '.', dotDot = length == 2 && start[0] == '.' && start[1] == '.';
    // After a file's name the file system answers "not a directory".
    if ((dot || dotDot) && named) doubted_ = true;
    if (length == 0 || dot) continue;
    if (dotDot) {
      key.resize(parentOf(key).size());
      continue;
    }
    named = true;
    key += '/';
    key.append(start, length);
  }
  return key;
}

OverlayDisk::Lookup OverlayDisk::find(std::string_view key) {
  Lookup at;
  if (nodes_.empty()) return at;
  doubtSpelling(key);
  auto found = nodes_.find(key);
  if (found != nodes_.end()) {
    at.source = Lookup::kNode;
    at.node = &found->second;
    return at;
  }
  // Any node above the path decides too: a removed entry or a file has nothing
  // below it, and a directory of the overlay's own holds only its own nodes.
  // No node is above the shortest key.
  for (std::string_view above = parentOf(key); !above.empty() && above.size() >= shortestKey_;
       above = parentOf(above)) {
    if (nodes_.find(above) != nodes_.end()) {
      at.source = Lookup::kHidden;
      return at;
    }
  }
  return at;
}

// Where the base folds case, a path that reaches an entry the overlay changed
// under another spelling (at any depth) is the same entry on the disk, but
// another key here.
void OverlayDisk::doubtSpelling(std::string_view key) {
  if (!foldsCase_ || spellings_.empty() || doubted_) return;
  std::string folded = foldedKey(key);
  for (std::size_t end = folded.size(); end > 0;) {
    auto spelling = spellings_.find(std::string_view(folded).substr(0, end));
    if (spelling != spellings_.end() && std::string_view(spelling->second) != key.substr(0, end)) {
      doubted_ = true;
      return;
    }
    std::size_t slash = folded.rfind('/', end - 1);
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// A name about to be made, renamed or removed: too long, or (where the base
// folds case) one the disk may store otherwise or holds in other letter case.
void OverlayDisk::doubtName(const std::string& key) {
  std::string_view parent = parentOf(key);
  std::string name = key.substr(parent.size() + 1);
  if (name.size() > 255) doubted_ = true;
  if (!foldsCase_ || doubted_) return;
  if (mayBeStoredOtherwise(name)) {
    doubted_ = true;
    return;
  }
  PathText stored;
  std::string directory(parent);
  if (base_.findEntry(baseText(directory), name.c_str(), stored) && name != stored.text()) doubted_ = true;
}

// Whether the listing of the directory at key shows names the overlay added
// or replaced, whose place among the others only the file system decides.
bool OverlayDisk::addsNames(const std::string& key) const {
  auto changes = dirs_.find(key);
  return (changes != dirs_.end() && !changes->second.added.empty()) || reordered_.count(key) > 0;
}

bool OverlayDisk::isAdded(const std::string& key, const std::string& name) const {
  auto node = nodes_.find(key + "/" + name);
  return node != nodes_.end() && node->second.kind != EntryKind::kMissing;
}

EntryKind OverlayDisk::kindOf(const Lookup& at, const char* path, bool followLinks) {
  switch (at.source) {
    case Lookup::kNode: return at.node->kind;
    case Lookup::kHidden: return EntryKind::kMissing;
    default: return baseStatus(path, followLinks).kind;
  }
}

// What is at path for a change that makes an entry there. Where the base
// folds case, the kernel may still answer a status query for a spelling of a
// file just removed (FUSE keeps each spelling apart); the driver, which makes
// the change, goes by the directory: a name its listing lacks in any case is
// free.
EntryKind OverlayDisk::kindInTheWay(const Lookup& at, const char* path) {
  EntryKind kind = kindOf(at, path, false);
  if (!foldsCase_ || at.source != Lookup::kBase || kind == EntryKind::kMissing) return kind;
  std::string key = keyOf(path);
  std::string parent(parentOf(key));
  PathText stored;
  if (base_.findEntry(baseText(parent), key.c_str() + parent.size() + 1, stored) || !base_.isListable(baseText(parent)))
    return kind;
  return EntryKind::kMissing;
}

EntryStatus OverlayDisk::baseStatus(const char* path, bool followLinks) {
  EntryStatus found = base_.status(path, followLinks);
  if (found.kind == EntryKind::kMissing || dirs_.empty()) return found;
  // Where names that differ only in letter case are one file, the base finds
  // an entry that the overlay removed under its stored spelling: it is gone.
  std::string key = keyOf(path);
  auto changes = dirs_.find(parentOf(key));
  if (changes == dirs_.end()) return found;
  const NameSet& hidden = changes->second.hidden;
  std::string parent(parentOf(key));
  const char* name = key.c_str() + parent.size() + 1;
  // Most lookups name nothing removed in any spelling: no listing is read.
  auto foldsOntoRemoved = [&](const std::string& removed) { return equalsIgnoringCase(removed.c_str(), name); };
  if (std::none_of(hidden.begin(), hidden.end(), foldsOntoRemoved)) return found;
  // Only a name of the listing that the overlay did not remove, the same or
  // in other letter case, keeps the entry (inode numbers cannot tell: a FUSE
  // driver numbers each spelling apart).
  NameCollector listing;
  if (!base_.listDirectory(baseText(parent), listing)) return found;
  for (const std::string& other : listing.names) {
    if (equalsIgnoringCase(other.c_str(), name) &&
        hidden.find(std::string_view(other)) == hidden.end())
      return found;
  }
  return EntryStatus();
}

bool OverlayDisk::isDirectoryKey(const std::string& key) {
  return kindOf(find(key), baseText(key), true) == EntryKind::kDirectory;
}

// Whether the directory that is to hold key, reached by path, is one. The
// base is asked by the caller's spelling of that directory where path ends
// in a plain name, as the lookup that found path asked it (a cache below may
// know it then).
bool OverlayDisk::isParentDirectory(const std::string& key, const char* path) {
  std::string parent(parentOf(key));
  const char* slash = std::strrchr(path, '/');
  std::string_view name = slash == nullptr ? std::string_view() : std::string_view(slash + 1);
  if (name.empty() || name == "." || name == "..") return isDirectoryKey(parent);
  std::string spelled = slash == path ? std::string("/") : std::string(path, slash);
  return kindOf(find(parent), spelled.c_str(), true) == EntryKind::kDirectory;
}

bool OverlayDisk::isEmptyDirectory(const char* path) {
  AnyEntry any;
  // One that cannot be listed counts as empty: the file system refuses its
  // removal, if it must, when the change is made.
  bool listed = listDirectory(path, any);
  return !listed || !any.found;
}

void OverlayDisk::listAdded(const std::string& key, EntryVisitor& visitor) {
  auto changes = dirs_.find(key);
  if (changes == dirs_.end()) return;
  // A copy, so that a visitor may look up other paths meanwhile.
  std::vector<std::string> names(changes->second.added.begin(), changes->second.added.end());
  for (const std::string& name : names) {
    if (!visitor.visit(name.c_str())) return;
  }
}

void OverlayDisk::change(const std::string& key, Node next) {
  if (foldsCase_) spellings_.try_emplace(foldedKey(key), key);
  if (next.kind != EntryKind::kMissing && next.listedAtBase)
    reordered_[std::string(parentOf(key))].emplace(std::string_view(key).substr(parentOf(key).size() + 1));
  next.changedAt = ++changes_;
  auto found = nodes_.find(key);
  Node* old = found == nodes_.end() ? nullptr : &found->second;
  if (old != nullptr) {
    next.inBase = old->inBase;
    next.inBaseKnown = old->inBaseKnown;
  }
  bool wasAdded = old != nullptr && listedAfterBase(old->kind, old->listedAtBase);
  bool isAdded = listedAfterBase(next.kind, next.listedAtBase);
  bool wasHiding = old != nullptr && hidesBaseName(old->kind, old->shadowsBase, old->listedAtBase);
  bool isHiding = hidesBaseName(next.kind, next.shadowsBase, next.listedAtBase);
  if (wasAdded && isAdded) next.addedAt = old->addedAt;
  if (wasAdded != isAdded || wasHiding != isHiding) {
    std::string_view name = std::string_view(key).substr(parentOf(key).size() + 1);
    auto dir = dirs_.try_emplace(std::string(parentOf(key))).first;
    DirChanges& changes = dir->second;
    if (wasAdded && !isAdded) changes.added.erase(old->addedAt);
    if (!wasAdded && isAdded) next.addedAt = changes.added.emplace(changes.added.end(), name);
    if (wasHiding && !isHiding) changes.hidden.erase(changes.hidden.find(name));
    if (!wasHiding && isHiding) changes.hidden.emplace(name);
    if (changes.added.empty() && changes.hidden.empty()) dirs_.erase(dir);
  }
  // A removed entry that hides nothing of the base needs no node.
  if (next.kind == EntryKind::kMissing && !next.shadowsBase) {
    if (old != nullptr) nodes_.erase(found);
  } else if (old != nullptr) {
    *old = std::move(next);
  } else {
    nodes_.emplace(key, std::move(next));
    shortestKey_ = std::min(shortestKey_, key.size());
  }
}

// Where the base does not fold case, its answer for the path is its answer
// for the key (a path with "." or ".." after a name is doubted).
void OverlayDisk::noteBase(Node& next, const Lookup& at, EntryKind inBase) const {
  if (at.source != Lookup::kBase || foldsCase_) return;
  next.inBase = inBase;
  next.inBaseKnown = true;
}

void OverlayDisk::removeEntry(const std::string& key, const Lookup& at, EntryKind kind) {
  Node removed;
  removed.shadowsBase = at.source == Lookup::kNode ? at.node->shadowsBase : true;
  noteBase(removed, at, kind);
  change(key, std::move(removed));
}

std::shared_ptr<OverlayDisk::File> OverlayDisk::newFile(Permissions permissions) {
  auto file = std::make_shared<File>();
  file->status.kind = EntryKind::kRegular;
  file->status.permissions = permissions;
  file->status.owner = owner_;
  file->status.group = group_;
  file->status.device = kOverlayDevice;
  file->status.inode = ++nextInode_;
  return file;
}

// The file at key, which exists and is regular; a base file becomes a File
// whose contents stay in the base.
std::shared_ptr<OverlayDisk::File> OverlayDisk::fileOf(const std::string& key, const Lookup& at, const char* path) {
  if (at.source == Lookup::kNode) return at.node->file;
  auto file = std::make_shared<File>();
  file->basePath = baseText(key);
  file->status = base_.status(path, false);
  return file;
}

// Puts file at key, where existing is what the key holds now (missing or a
// file, never a directory).
void OverlayDisk::place(const std::string& key, const Lookup& at, EntryKind existing, std::shared_ptr<File> file) {
  Node next;
  if (at.source == Lookup::kNode) {
    next = *at.node;  // a file of the overlay keeps its place; a removed entry its shadow
  } else if (existing != EntryKind::kMissing) {
    next.shadowsBase = next.listedAtBase = true;
  }
  noteBase(next, at, existing);
  next.kind = EntryKind::kRegular;
  next.file = std::move(file);
  change(key, std::move(next));
}

bool OverlayDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  std::string key = keyOf(path);
  Lookup at = find(key);
  if (at.source == Lookup::kHidden) return false;
  if (visitor.needsOrder() && addsNames(key)) doubted_ = true;
  if (at.source == Lookup::kNode) {
    if (at.node->kind != EntryKind::kDirectory) return false;
    listAdded(key, visitor);
    return true;
  }
  auto changes = dirs_.find(key);
  if (changes == dirs_.end()) return base_.listDirectory(path, visitor);
  Merger merger(changes->second.hidden, visitor);
  if (!base_.listDirectory(path, merger)) return false;
  if (!merger.stopped()) listAdded(key, visitor);
  return true;
}

bool OverlayDisk::findEntry(const char* directory, const char* name, PathText& found) {
  std::string key = keyOf(directory);
  Lookup at = find(key);
  // A directory without added, hidden or replaced names lists as the base does.
  if (at.source == Lookup::kBase && dirs_.find(key) == dirs_.end() && reordered_.count(key) == 0)
    return base_.findEntry(directory, name, found);
  bool known = false;
  bool any = at.source == Lookup::kBase && findAmongChanges(key, directory, name, found, known);
  if (known) return any;
  CaseMatches matches(name);
  if (!listDirectory(directory, matches) || matches.names.empty()) return false;
  // Of two names in other letter case, the file system's listing decides
  // which comes first, unless both are the base's, untouched.
  if (matches.names.size() > 1 &&
      std::any_of(matches.names.begin(), matches.names.end(), [&](const std::string& match) { return isAdded(key, match); }))
    doubted_ = true;
  found.clear();
  return found.append(matches.names.front().c_str());
}

// The lookup of name in the base directory key, which holds changes, from
// the base's own lookup and the names the overlay added or replaced there,
// where those tell the answer and the doubt that the whole listing would
// (known): the base's first match is untouched, and no name removed there
// matches. A directory of hundreds of names is then not read through for
// every lookup in it.
bool OverlayDisk::findAmongChanges(const std::string& key, const char* directory, const char* name, PathText& found,
                                   bool& known) {
  known = false;
  auto changes = dirs_.find(key);
  auto matches = [name](const std::string& other) { return equalsIgnoringCase(other.c_str(), name); };
  if (changes != dirs_.end() && std::any_of(changes->second.hidden.begin(), changes->second.hidden.end(), matches))
    return false;
  PathText first;
  bool inBase = base_.findEntry(directory, name, first);
  if (inBase && isAdded(key, first.text())) return false;
  // Every changed name that matches, each listed besides the base's first match.
  int changed = 0;
  if (changes != dirs_.end())
    changed += static_cast<int>(std::count_if(changes->second.added.begin(), changes->second.added.end(), matches));
  auto replaced = reordered_.find(key);
  if (replaced != reordered_.end()) {
    for (const std::string& other : replaced->second) {
      if (matches(other) && isAdded(key, other)) ++changed;
    }
  }
  // A match the base could not find, or beside none: the listing decides.
  if (!inBase && changed > 0) return false;
  known = true;
  if (changed > 0 && (inBase || changed > 1)) doubted_ = true;
  if (!inBase) return false;
  found.clear();
  return found.append(first.text());
}

bool OverlayDisk::isListable(const char* path) {
  Lookup at = find(keyOf(path));
  if (at.source == Lookup::kBase) return base_.isListable(path);
  return at.source == Lookup::kNode && at.node->kind == EntryKind::kDirectory;
}

EntryStatus OverlayDisk::status(const char* path, bool followLinks) {
  Lookup at = find(keyOf(path));
  if (at.source == Lookup::kBase) return baseStatus(path, followLinks);
  EntryStatus out;
  if (at.source == Lookup::kHidden) return out;
  if (at.node->kind == EntryKind::kDirectory) {
    out.kind = EntryKind::kDirectory;
    out.permissions = 0777 & ~creationMask_;
    out.owner = owner_;
    out.group = group_;
    out.device = kOverlayDevice;
  } else if (at.node->kind == EntryKind::kRegular) {
    const File& file = *at.node->file;
    out = file.status;
    if (file.basePath.empty()) out.size = static_cast<FileSize>(file.bytes.size());
  }
  return out;
}

bool OverlayDisk::followLink(const char* path, PathText& out) {
  // The overlay makes no symbolic links; only an untouched base entry can be one.
  return find(keyOf(path)).source == Lookup::kBase && base_.followLink(path, out);
}

std::unique_ptr<InputFile> OverlayDisk::openInput(const char* path, FsStatus& error) {
  Lookup at = find(keyOf(path));
  if (at.source == Lookup::kBase) return base_.openInput(path, error);
  if (at.source == Lookup::kHidden || at.node->kind != EntryKind::kRegular) {
    error = FsStatus(FsError::kNotFound, path);
    return nullptr;
  }
  std::shared_ptr<File> file = at.node->file;
  if (!file->basePath.empty()) return base_.openInput(file->basePath.c_str(), error);
  error = FsStatus();
  return std::make_unique<MemoryInput>(std::shared_ptr<const std::string>(file, &file->bytes));
}

std::unique_ptr<OutputFile> OverlayDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  std::string key = keyOf(path);
  doubtName(key);
  if (nameTooLong(key)) {
    error = FsStatus(FsError::kIo, path);
    return nullptr;
  }
  Lookup at = find(key);
  EntryKind existing = kindInTheWay(at, path);
  std::shared_ptr<File> file;
  if (existing == EntryKind::kMissing) {
    if (!isParentDirectory(key, path)) {
      error = FsStatus(FsError::kNotFound, path);
      return nullptr;
    }
    file = newFile(mode & 07777 & ~creationMask_);
    place(key, at, existing, file);
  } else if (exclusive) {
    error = FsStatus(FsError::kExists, path);
    return nullptr;
  } else if (existing != EntryKind::kRegular) {
    // A directory, or a link or device that is never written through here.
    error = FsStatus(FsError::kIo, path);
    return nullptr;
  } else if (at.source == Lookup::kNode) {
    // Truncated in place, for every name of the file.
    file = at.node->file;
    file->basePath.clear();
    heldBytes_ -= std::min(heldBytes_, file->bytes.size());
    file->bytes.clear();
  } else {
    file = std::make_shared<File>();
    file->status = base_.status(path, false);
    place(key, at, existing, file);
  }
  error = FsStatus();
  return std::make_unique<MemoryOutput>(std::shared_ptr<std::string>(file, &file->bytes),
                                        std::shared_ptr<EntryStatus>(file, &file->status), heldBytes_,
                                        path);
}

FsStatus OverlayDisk::makeDirectory(const char* path) {
  std::string key = keyOf(path);
  doubtName(key);
  if (nameTooLong(key)) return FsStatus(FsError::kIo, path);
  Lookup at = find(key);
  if (kindInTheWay(at, path) != EntryKind::kMissing) return FsStatus(FsError::kExists, path);
  if (!isParentDirectory(key, path)) return FsStatus(FsError::kNotFound, path);
  Node made;
  made.kind = EntryKind::kDirectory;
  made.shadowsBase = at.source == Lookup::kNode && at.node->shadowsBase;
  noteBase(made, at, EntryKind::kMissing);
  change(key, std::move(made));
  return {};
}

FsStatus OverlayDisk::removeDirectory(const char* path) {
  std::string key = keyOf(path);
  doubtName(key);
  Lookup at = find(key);
  EntryKind kind = kindOf(at, path, false);
  if (kind != EntryKind::kDirectory) return FsStatus(FsError::kNotFound, path);
  if (!isEmptyDirectory(path)) return FsStatus(FsError::kNotEmpty, path);
  removeEntry(key, at, kind);
  return {};
}

FsStatus OverlayDisk::removeFile(const char* path) {
  std::string key = keyOf(path);
  doubtName(key);
  Lookup at = find(key);
  EntryKind kind = kindOf(at, path, false);
  if (kind == EntryKind::kMissing) return FsStatus(FsError::kNotFound, path);
  if (kind == EntryKind::kDirectory && !isEmptyDirectory(path)) return FsStatus(FsError::kNotEmpty, path);
  removeEntry(key, at, kind);
  return {};
}

FsStatus OverlayDisk::move(const char* from, const char* to, bool replace) {
  std::string fromKey = keyOf(from), toKey = keyOf(to);
  doubtName(toKey);
  if (nameTooLong(toKey)) return FsStatus(FsError::kIo, from);
  Lookup source = find(fromKey);
  EntryKind sourceKind = kindOf(source, from, false);
  if (sourceKind == EntryKind::kMissing) return FsStatus(FsError::kNotFound, from);
  Lookup target = find(toKey);
  EntryKind targetKind = kindInTheWay(target, to);
  if (!replace && targetKind != EntryKind::kMissing) return FsStatus(FsError::kExists, from);
  // Directories, links and devices stay where they are: the program renames
  // only the files it has just written.
  if (sourceKind != EntryKind::kRegular) return FsStatus(FsError::kNotSupported, from);
  if (fromKey == toKey) return {};
  if (targetKind == EntryKind::kDirectory) return FsStatus(FsError::kIo, from);
  if (targetKind == EntryKind::kMissing && !isParentDirectory(toKey, to)) return FsStatus(FsError::kNotFound, from);
  std::shared_ptr<File> file = fileOf(fromKey, source, from);
  // Two names of one file: a rename changes nothing.
  if (target.source == Lookup::kNode && target.node->file == file) return {};
  place(toKey, target, targetKind, std::move(file));
  removeEntry(fromKey, find(fromKey), sourceKind);
  return {};
}

FsStatus OverlayDisk::rename(const char* from, const char* to) { return move(from, to, true); }

FsStatus OverlayDisk::renameNoReplace(const char* from, const char* to) { return move(from, to, false); }

FsStatus OverlayDisk::link(const char* from, const char* to) {
  std::string fromKey = keyOf(from), toKey = keyOf(to);
  doubtName(toKey);
  if (nameTooLong(toKey)) return FsStatus(FsError::kIo, from);
  Lookup source = find(fromKey);
  EntryKind sourceKind = kindOf(source, from, false);
  if (sourceKind == EntryKind::kMissing) return FsStatus(FsError::kNotFound, from);
  if (sourceKind != EntryKind::kRegular) return FsStatus(FsError::kNotSupported, from);
  Lookup target = find(toKey);
  EntryKind targetKind = kindInTheWay(target, to);
  if (targetKind != EntryKind::kMissing) return FsStatus(FsError::kExists, from);
  if (!isParentDirectory(toKey, to)) return FsStatus(FsError::kNotFound, from);
  std::shared_ptr<File> file = fileOf(fromKey, source, from);
  // A base file gets a node too, so that both names share what happens to it.
  if (source.source != Lookup::kNode) place(fromKey, source, sourceKind, file);
  place(toKey, find(toKey), targetKind, std::move(file));
  return {};
}

std::vector<OverlayDisk::Change> OverlayDisk::changes() const {
  std::vector<Change> out;
  out.reserve(nodes_.size());
  for (const auto& [key, node] : nodes_) {
    Change change;
    change.path = baseText(key);
    change.order = node.changedAt;
    change.kind = node.kind;
    change.baseKind = node.inBase;
    change.baseKindKnown = node.inBaseKnown;
    if (node.kind == EntryKind::kRegular) {
      change.bytes = &node.file->bytes;
      change.basePath = node.file->basePath;
      change.status = node.file->status;
    }
    out.push_back(std::move(change));
  }
  return out;
}

void OverlayDisk::clear() {
  nodes_.clear();
  shortestKey_ = SIZE_MAX;
  dirs_.clear();
  spellings_.clear();
  reordered_.clear();
  heldBytes_ = 0;
  doubted_ = false;
}

}  // namespace zoma
