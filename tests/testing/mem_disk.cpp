#include "testing/mem_disk.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "fs/path/ascii.h"
#include "fs/path/path_text.h"

namespace zoma::testing {
namespace {

constexpr const char kWorkDir[] = "/main/update";

class MemInput : public InputFile {
 public:
  explicit MemInput(std::string bytes) : bytes_(std::move(bytes)) {}
  FileSize size() const override { return static_cast<FileSize>(bytes_.size()); }
  ReadCount readAt(void* into, std::size_t count, FileSize offset) override {
    if (static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
    std::size_t n = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<ReadCount>(n);
  }

 private:
  std::string bytes_;
};

}  // namespace

class MemDisk::Output : public OutputFile {
 public:
  Output(MemDisk& disk, std::shared_ptr<std::string> bytes, std::shared_ptr<Permissions> permissions,
         const char* path)
      : disk_(disk), bytes_(std::move(bytes)), permissions_(std::move(permissions)), path_(path) {}

  bool write(const Block* blocks, int count) override {
    bool ok = true;
    for (int i = 0; i < count; ++i) {
      FsStatus error;
      if (!disk_.fault("write", path_.c_str(), error) && !disk_.takeSpace(blocks[i].size)) error = FsStatus(FsError::kNoSpace, path_);
      if (error != FsError::kNone) {
        fail(error);
        ok = false;
        continue;
      }
      bytes_->append(static_cast<const char*>(blocks[i].data), blocks[i].size);
    }
    return ok;
  }

  void takeOwnerAndMode(const EntryStatus& like) override {
    if (disk_.traits_.permissionBits) *permissions_ = like.permissions;
  }

  bool finish() override {
    FsStatus error;
    if (disk_.fault("finish", path_.c_str(), error)) fail(error);
    return error_ == FsError::kNone;
  }

  FsStatus error() const override { return error_; }

 private:
  void fail(const FsStatus& error) {
    if (error_.ok()) error_ = error;
  }

  MemDisk& disk_;
  std::shared_ptr<std::string> bytes_;
  std::shared_ptr<Permissions> permissions_;
  std::string path_;
  FsStatus error_;
};

MemDisk::MemDisk(MemDiskTraits traits) : traits_(traits) {
  nodes_["/"].directory = true;
  addDirectory(kWorkDir);
}

std::string MemDisk::absolute(const std::string& path) const {
  std::vector<std::string> parts;
  std::string joined = path.empty() || path[0] != '/' ? std::string(kWorkDir) + "/" + path : path;
  std::stringstream in(joined);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string MemDisk::keyOf(const std::string& absolutePath) const {
  std::string key = absolutePath;
  if (traits_.caseFolding)
    for (char& c : key) c = foldAsciiCase(c);
  return key;
}

std::string MemDisk::parentOf(const std::string& key) {
  std::size_t slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

MemDisk::Node* MemDisk::find(const std::string& path) {
  auto it = nodes_.find(keyOf(absolute(path)));
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemDisk::Node* MemDisk::find(const std::string& path) const {
  auto it = nodes_.find(keyOf(absolute(path)));
  return it == nodes_.end() ? nullptr : &it->second;
}

FsError MemDisk::insert(const std::string& path, Node node) {
  std::string full = absolute(path), key = keyOf(full);
  if (nodes_.count(key) != 0) return FsError::kExists;
  auto parent = nodes_.find(parentOf(key));
  if (parent == nodes_.end() || !parent->second.directory) return FsError::kNotFound;
  node.name = full.substr(full.rfind('/') + 1);
  parent->second.children.push_back(key);
  nodes_[key] = std::move(node);
  return FsError::kNone;
}

void MemDisk::erase(const std::string& key) {
  auto& siblings = nodes_[parentOf(key)].children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (*it == key) {
      siblings.erase(it);
      break;
    }
  }
  nodes_.erase(key);
}

bool MemDisk::fault(const char* call, const char* path, FsStatus& error) {
  error = FsStatus();
  if (*call == '\0') return false;
  calls_.push_back(call);
  int count = ++callCounts_[call];
  auto it = faults_.find(call);
  if (it == faults_.end()) return false;
  for (const auto& [at, planted] : it->second) {
    if (at == count) {
      error = FsStatus(planted, path);
      return true;
    }
  }
  return false;
}

bool MemDisk::takeSpace(std::size_t count) {
  if (spaceLeft_ < 0) return true;
  if (static_cast<long>(count) > spaceLeft_) {
    spaceLeft_ = 0;
    return false;
  }
  spaceLeft_ -= static_cast<long>(count);
  return true;
}

void MemDisk::failCall(const std::string& call, int count, FsError error) {
  faults_[call].push_back({callCounts_[call] + count, error});
}

void MemDisk::addFile(const std::string& path, const std::string& bytes, Permissions permissions) {
  addDirectory(parentOf(absolute(path)));
  Node node;
  node.bytes = std::make_shared<std::string>(bytes);
  node.permissions = std::make_shared<Permissions>(traits_.permissionBits ? permissions : 0777);
  (void)insert(path, std::move(node));
}

void MemDisk::addDirectory(const std::string& path) {
  std::string full = absolute(path);
  if (full == "/" || find(full) != nullptr) return;
  addDirectory(parentOf(full));
  Node node;
  node.directory = true;
  (void)insert(full, std::move(node));
}

std::string MemDisk::contents(const std::string& path) const {
  const Node* node = find(path);
  return node == nullptr || node->directory ? "<missing>" : *node->bytes;
}

bool MemDisk::exists(const std::string& path) const { return find(path) != nullptr; }

Permissions MemDisk::permissions(const std::string& path) const {
  const Node* node = find(path);
  return node == nullptr || node->directory ? 0 : *node->permissions;
}

std::string MemDisk::tree() const {
  // Rebuilt from the names as stored, so a case-folding disk shows the case kept.
  std::map<std::string, std::string> lines;
  std::vector<std::pair<std::string, std::string>> pending = {{"/", ""}};
  while (!pending.empty()) {
    auto [key, shown] = pending.back();
    pending.pop_back();
    for (const std::string& child : nodes_.at(key).children) {
      const Node& node = nodes_.at(child);
      std::string path = shown + "/" + node.name;
      lines[path] = node.directory ? path + "/" : path + "=" + *node.bytes;
      if (node.directory) pending.push_back({child, path});
    }
  }
  std::string out;
  for (const auto& [path, line] : lines) out += line + "\n";
  return out;
}

bool MemDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  Node* node = find(path);
  if (node == nullptr || !node->directory) return false;
  std::vector<std::string> names;
  for (const std::string& child : node->children) names.push_back(nodes_.at(child).name);
  for (const std::string& name : names) {
    if (!visitor.visit(name.c_str())) break;
  }
  return true;
}

bool MemDisk::isListable(const char* path) {
  const Node* node = find(path);
  return node != nullptr && node->directory;
}

EntryStatus MemDisk::status(const char* path, bool) {
  EntryStatus out;
  const Node* node = find(path);
  if (node == nullptr) return out;
  out.kind = node->directory ? EntryKind::kDirectory : EntryKind::kRegular;
  out.permissions = node->directory ? 0777 : *node->permissions;
  out.device = 1;
  out.inode = node->directory ? 0 : reinterpret_cast<std::uintptr_t>(node->bytes.get());
  out.size = node->directory ? 0 : static_cast<FileSize>(node->bytes->size());
  return out;
}

bool MemDisk::followLink(const char*, PathText&) { return false; }

std::unique_ptr<InputFile> MemDisk::openInput(const char* path, FsStatus& error) {
  if (fault("openInput", path, error)) return nullptr;
  const Node* node = find(path);
  if (node == nullptr || node->directory) {
    error = FsStatus(FsError::kNotFound, path);
    return nullptr;
  }
  return std::make_unique<MemInput>(*node->bytes);
}

std::unique_ptr<OutputFile> MemDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  if (fault("createFile", path, error)) return nullptr;
  Node* node = find(path);
  if (node != nullptr && (exclusive || node->directory)) {
    error = node->directory ? FsStatus(FsError::kIo, path) : FsStatus(FsError::kExists, path);
    return nullptr;
  }
  if (node == nullptr) {
    Node created;
    created.bytes = std::make_shared<std::string>();
    created.permissions = std::make_shared<Permissions>(traits_.permissionBits ? (mode & 0755) : 0777);
    error = FsStatus(insert(path, std::move(created)), path);
    if (error != FsError::kNone) return nullptr;
    node = find(path);
  }
  node->bytes->clear();
  return std::make_unique<Output>(*this, node->bytes, node->permissions, path);
}

std::unique_ptr<OutputFile> MemDisk::openToAppend(const char* path, FileSize keep, FsStatus& error) {
  if (fault("openToAppend", path, error)) return nullptr;
  Node* node = find(path);
  if (node == nullptr || node->directory || node->bytes->size() < static_cast<std::size_t>(keep)) {
    error = node == nullptr ? FsStatus(FsError::kNotFound, path) : FsStatus(FsError::kIo, path);
    return nullptr;
  }
  node->bytes->resize(static_cast<std::size_t>(keep));
  return std::make_unique<Output>(*this, node->bytes, node->permissions, path);
}

FsStatus MemDisk::makeDirectory(const char* path) {
  FsStatus error;
  if (fault("makeDirectory", path, error)) return error;
  Node node;
  node.directory = true;
  return FsStatus(insert(path, std::move(node)), path);
}

FsStatus MemDisk::removeDirectory(const char* path) {
  FsStatus error;
  if (fault("removeDirectory", path, error)) return error;
  Node* node = find(path);
  if (node == nullptr) return FsStatus(FsError::kNotFound, path);
  if (!node->directory) return FsStatus(FsError::kNotFound, path);
  if (!node->children.empty()) return FsStatus(FsError::kNotEmpty, path);
  erase(keyOf(absolute(path)));
  return {};
}

FsStatus MemDisk::removeFile(const char* path) {
  FsStatus error;
  if (fault("removeFile", path, error)) return error;
  Node* node = find(path);
  if (node == nullptr) return FsStatus(FsError::kNotFound, path);
  if (node->directory && !node->children.empty()) return FsStatus(FsError::kNotEmpty, path);
  erase(keyOf(absolute(path)));
  return {};
}

FsStatus MemDisk::rename(const char* from, const char* to) {
  FsStatus error;
  if (fault("rename", from, error)) return error;
  return move(from, to);
}

FsStatus MemDisk::move(const char* from, const char* to) {
  std::string fromKey = keyOf(absolute(from)), toFull = absolute(to), toKey = keyOf(toFull);
  auto source = nodes_.find(fromKey);
  if (source == nodes_.end()) return FsStatus(FsError::kNotFound, from);
  if (source->second.directory) return FsStatus(FsError::kNotSupported, from);  // the tool never renames directories
  Node moved = source->second;
  if (fromKey == toKey) {
    // The same entry under another case: only the stored name changes.
    source->second.name = toFull.substr(toFull.rfind('/') + 1);
    return {};
  }
  Node* target = find(toFull);
  if (target != nullptr && target->directory) return FsStatus(FsError::kIo, from);
  auto parent = nodes_.find(parentOf(toKey));
  if (parent == nodes_.end() || !parent->second.directory) return FsStatus(FsError::kNotFound, from);
  if (target != nullptr) erase(toKey);
  erase(fromKey);
  moved.children.clear();
  return FsStatus(insert(toFull, std::move(moved)), from);
}

FsStatus MemDisk::renameNoReplace(const char* from, const char* to) {
  FsStatus error;
  if (fault("renameNoReplace", from, error)) return error;
  if (!traits_.renameNoReplace) return FsStatus(FsError::kNotSupported, from);
  if (find(to) != nullptr) return FsStatus(FsError::kExists, from);
  return move(from, to);
}

FsStatus MemDisk::link(const char* from, const char* to) {
  FsStatus error;
  if (fault("link", from, error)) return error;
  if (!traits_.hardLinks) return FsStatus(FsError::kNotSupported, from);
  const Node* source = find(from);
  if (source == nullptr || source->directory) return FsStatus(FsError::kNotFound, from);
  Node copy;
  copy.bytes = source->bytes;
  copy.permissions = source->permissions;
  return FsStatus(insert(to, std::move(copy)), from);
}

std::string treeBelow(MemDisk& disk, const std::string& dir, const std::string& leftOut) {
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return dir + " unlisted\n";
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
