#ifndef ZOMA_TESTING_MEM_DISK_H_
#define ZOMA_TESTING_MEM_DISK_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/disk.h"

namespace zoma::testing {

// What a file system offers; MemDisk behaves accordingly.
struct MemDiskTraits {
  bool renameNoReplace = true;
  bool hardLinks = true;
  bool permissionBits = true;
  bool caseFolding = false;  // names differing only in ASCII letter case are one entry
};

// A file system in memory, for tests: the working directory is /main/update, so
// the collection's paths ("../DOCUMENTS/x") resolve under /main. Directories
// list their entries in creation order. Faults can be planted on any call.
class MemDisk : public Disk {
 public:
  explicit MemDisk(MemDiskTraits traits = {});

  // Builders, with absolute paths ("/main/A/b.sid"); parents are created.
  void addFile(const std::string& path, const std::string& bytes, Permissions permissions = 0644);
  void addDirectory(const std::string& path);

  // The bytes of a file, or "<missing>".
  std::string contents(const std::string& path) const;
  bool exists(const std::string& path) const;
  Permissions permissions(const std::string& path) const;
  // Every entry below /, one per line as "path" for directories ("/" appended)
  // and "path=bytes" for files, in name order: the whole tree to compare.
  std::string tree() const;

  // The count-th call (from 1) of the named call from now on fails with error:
  // "createFile", "write", "finish", "rename", "renameNoReplace", "link",
  // "removeFile", "removeDirectory", "makeDirectory", "openInput", "readAt".
  void failCall(const std::string& call, int count, FsError error);
  // Takes back every fault not yet hit.
  void clearFaults() { faults_.clear(); }
  // Writes to files fail with kNoSpace once byteLimit bytes were written in all.
  void limitSpace(long byteLimit) { spaceLeft_ = byteLimit; }
  // Calls made so far, e.g. "renameNoReplace", in order.
  const std::vector<std::string>& calls() const { return calls_; }

  bool listDirectory(const char* path, EntryVisitor& visitor) override;
  bool isListable(const char* path) override;
  EntryStatus status(const char* path, bool followLinks) override;
  bool followLink(const char* path, PathText& out) override;
  std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override;
  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override;
  std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) override;
  FsStatus makeDirectory(const char* path) override;
  FsStatus removeDirectory(const char* path) override;
  FsStatus removeFile(const char* path) override;
  FsStatus rename(const char* from, const char* to) override;
  FsStatus renameNoReplace(const char* from, const char* to) override;
  FsStatus link(const char* from, const char* to) override;

 private:
  struct Node {
    bool directory = false;
    std::string name;                      // as created (case kept)
    std::shared_ptr<std::string> bytes;    // shared by hard links
    std::shared_ptr<Permissions> permissions;   // shared by hard links
    std::vector<std::string> children;     // keys, in creation order
  };
  class Output;
  friend class Output;

  std::string absolute(const std::string& path) const;
  std::string keyOf(const std::string& absolutePath) const;
  static std::string parentOf(const std::string& key);
  Node* find(const std::string& path);
  const Node* find(const std::string& path) const;
  FsError insert(const std::string& path, Node node);
  void erase(const std::string& key);
  FsStatus move(const char* from, const char* to);
  bool fault(const char* call, const char* path, FsStatus& error);
  bool takeSpace(std::size_t count);

  MemDiskTraits traits_;
  std::map<std::string, Node> nodes_;  // by key: the absolute path, folded when caseFolding
  std::map<std::string, std::vector<std::pair<int, FsError>>> faults_;
  std::map<std::string, int> callCounts_;
  std::vector<std::string> calls_;
  long spaceLeft_ = -1;
};

// Every entry below dir (absolute) as the disk lists it, depth first in name
// order, entries named leftOut skipped at every level: "path/" for a
// directory, "path=bytes" for a file, one a line ("dir unlisted" where dir
// cannot be listed).
std::string treeBelow(MemDisk& disk, const std::string& dir, const std::string& leftOut = "");

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_MEM_DISK_H_
