#ifndef ZOMA_FS_OVERLAY_OVERLAY_DISK_H_
#define ZOMA_FS_OVERLAY_OVERLAY_DISK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/disk.h"

namespace zoma {

// A Disk that keeps every change in memory, laid over a base Disk that it only
// reads (listDirectory, isListable, status, followLink and openInput): a run on
// it sees its own changes as on a real file system, and the base stays exactly
// as it was. This is what a preview of an update runs on.
//
// It holds, per path, the files created or replaced (their bytes in memory; a
// base file that was renamed or linked keeps its bytes in the base, named by
// path), the directories created and the entries removed (which hide the
// base's). Memory follows the number and size of the changes, not the size of
// the base: a directory without changes is listed straight from the base.
//
// Where it is not a real file system:
// - A listing shows the base's names in the base's order, less the removed
//   ones, then the names that the overlay added, in the order they were added.
//   A real file system places new names in an order of its own (by hash on
//   ext4), so where two names differ only in letter case, the one a
//   case-insensitive lookup meets first can differ.
// - Names are compared byte for byte, as on a case-sensitive file system,
//   but for a base entry that the overlay removed under another spelling,
//   which is gone under every spelling where the base folds case.
// - Permissions and free space are not checked: a change that the base would
//   refuse for either succeeds here.
// - Directories are not renamed (kNotSupported); the program never renames one.
// - Paths are told apart by their text, made absolute from the working
//   directory and free of "." and "..": a directory reached through a symbolic
//   link is another directory to the overlay.
// - A file written here is held whole: a copy of a large file costs its size
//   in memory (tunes, the program's usual copies, are small).
//
// Where its answer may differ from the file system's, the overlay says so:
// doubted() turns true, and a run that must end exactly as on the disk lets
// the disk answer instead (recovery/doubted_item.h). It doubts
// - a lookup that two names of one directory match in other letter case,
//   and a listing for a visitor that needs the order, where the directory
//   holds names the overlay added or replaced;
// - "." or ".." after a name, which the overlay resolves by text;
// - a name longer than 255 bytes;
// - where the base folds case (watchForDoubts): a path that names, in other
//   letter case, an entry the overlay changed; a change of a name that the
//   base holds in other letter case; and a change of a name with bytes that
//   FAT and exFAT refuse or fold beyond ASCII.
class OverlayDisk : public Disk {
 public:
  // workingDirectory: the absolute path that relative paths start from (the
  // process's working directory for the system's disk). base must outlive the
  // overlay.
  OverlayDisk(Disk& base, std::string workingDirectory);
  ~OverlayDisk() override;

  [[nodiscard]] bool listDirectory(const char* path, EntryVisitor& visitor) override;
  [[nodiscard]] bool findEntry(const char* directory, const char* name, PathText& found) override;
  [[nodiscard]] bool isListable(const char* path) override;
  EntryStatus status(const char* path, bool followLinks) override;
  [[nodiscard]] bool followLink(const char* path, PathText& out) override;
  [[nodiscard]] std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override;
  [[nodiscard]] std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override;
  FsStatus makeDirectory(const char* path) override;
  FsStatus removeDirectory(const char* path) override;
  FsStatus removeFile(const char* path) override;
  FsStatus rename(const char* from, const char* to) override;
  FsStatus renameNoReplace(const char* from, const char* to) override;
  FsStatus link(const char* from, const char* to) override;

  // Paths (absolute keys) the overlay holds a change for.
  std::size_t changeCount() const { return nodes_.size(); }

  // One path whose entry the overlay changed, as it stands now.
  struct Change {
    std::string path;                   // absolute, without "." or ".."
    EntryKind kind = EntryKind::kMissing;  // kMissing: the base's entry is removed
    // kRegular: the contents, in memory or in the base's file basePath (when
    // not empty), and the status the file is to have.
    const std::string* bytes = nullptr;
    std::string basePath;
    EntryStatus status;
    // When the entry took this state, counted in changes: a file system that
    // lists entries in the order they took their names (tmpfs, FAT) lists
    // them so once they are made in this order.
    std::uint64_t order = 0;
    // What the base held at path (its own status, not following a link in
    // the last name) when the overlay first changed it, where the overlay
    // asked the base itself then and the base does not fold case; otherwise
    // unknown, and the base must be asked.
    EntryKind baseKind = EntryKind::kMissing;
    bool baseKindKnown = false;
  };
  // Every change, in no particular order; the pointers live until clear().
  std::vector<Change> changes() const;
  // The bytes of file contents written since clear(), less those of files
  // truncated again: a file removed since still counts, so that the count
  // bounds memory from above. Kept as files are written, not walked.
  std::size_t heldBytes() const { return heldBytes_; }
  // Forgets every change, and every doubt: the overlay shows the base as it
  // is. Files still open keep their contents.
  void clear();

  // Tells the overlay whether its base treats names that differ only in
  // letter case as one, so that it doubts what it cannot know there.
  void watchForDoubts(bool baseFoldsCase) { foldsCase_ = baseFoldsCase; }
  // True once the overlay answered something that the file system might
  // answer otherwise (see above), until clear().
  bool doubted() const { return doubted_; }

 private:
  // A regular file of the overlay; every name of it (hard links) shares it.
  struct File {
    std::string bytes;
    std::string basePath;  // when set, the contents are the base's file of that path
    EntryStatus status;
  };

  // The overlay's entry at one path.
  struct Node {
    EntryKind kind = EntryKind::kMissing;  // kMissing: removed, hiding the base's entry
    std::shared_ptr<File> file;            // kRegular only
    // The base has an entry of this name, so removing this one must leave a
    // removed entry behind.
    bool shadowsBase = false;
    // The entry replaced the base's in place and is listed where the base lists it.
    bool listedAtBase = false;
    std::list<std::string>::iterator addedAt;  // set while listed after the base's names
    std::uint64_t changedAt = 0;                // see Change::order
    EntryKind inBase = EntryKind::kMissing;     // see Change::baseKind
    bool inBaseKnown = false;
  };

  // Who decides what is at a path: an overlay node, a change above the path
  // that hides the base (nothing is there), or the base.
  struct Lookup {
    enum Source { kBase, kNode, kHidden } source = kBase;
    Node* node = nullptr;
  };

  class Merger;

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  using NameSet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

  // The changes inside one directory that its listing must show.
  struct DirChanges {
    std::list<std::string> added;  // names listed after the base's, in order
    NameSet hidden;                // base names not to list where the base lists them
  };

  std::string keyOf(const char* path) const;
  Lookup find(std::string_view key);
  void doubtSpelling(std::string_view key);
  void doubtName(const std::string& key);
  bool addsNames(const std::string& key) const;
  bool isAdded(const std::string& key, const std::string& name) const;
  [[nodiscard]] bool findAmongChanges(const std::string& key, const char* directory, const char* name, PathText& found,
                                      bool& known);
  EntryKind kindOf(const Lookup& at, const char* path, bool followLinks);
  EntryKind kindInTheWay(const Lookup& at, const char* path);
  EntryStatus baseStatus(const char* path, bool followLinks);
  bool isDirectoryKey(const std::string& key);
  bool isParentDirectory(const std::string& key, const char* path);
  bool isEmptyDirectory(const char* path);
  void listAdded(const std::string& key, EntryVisitor& visitor);
  void change(const std::string& key, Node next);
  void noteBase(Node& next, const Lookup& at, EntryKind inBase) const;
  void removeEntry(const std::string& key, const Lookup& at, EntryKind kind);
  std::shared_ptr<File> fileOf(const std::string& key, const Lookup& at, const char* path);
  std::shared_ptr<File> newFile(Permissions permissions);
  void place(const std::string& key, const Lookup& at, EntryKind existing, std::shared_ptr<File> file);
  FsStatus move(const char* from, const char* to, bool replace);

  Disk& base_;
  std::string workingDirectory_;
  Permissions creationMask_;
  OwnerId owner_;  // what a file made now would belong to
  OwnerId group_;
  FileIndex nextInode_ = 0;
  std::uint64_t changes_ = 0;  // changes made, for Node::changedAt
  std::size_t heldBytes_ = 0;
  std::unordered_map<std::string, Node, KeyHash, std::equal_to<>> nodes_;
  std::size_t shortestKey_ = SIZE_MAX;  // no key of nodes_ is shorter
  std::unordered_map<std::string, DirChanges, KeyHash, std::equal_to<>> dirs_;
  bool foldsCase_ = false;
  mutable bool doubted_ = false;
  // Where the base folds case: every changed key in folded case, with the
  // spelling it was changed under.
  std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> spellings_;
  // Directories in which a base entry was replaced, with the names replaced
  // (some may have been removed since): a file system may list the new one
  // elsewhere (tmpfs and FAT list a renamed entry where its new name was
  // made), so their order is no longer the base's.
  std::unordered_map<std::string, NameSet, KeyHash, std::equal_to<>> reordered_;
};

}  // namespace zoma

#endif  // ZOMA_FS_OVERLAY_OVERLAY_DISK_H_
