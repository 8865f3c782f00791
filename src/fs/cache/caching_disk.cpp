#include "fs/cache/caching_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fs/cache/directory_watch.h"
#include "fs/path/ascii.h"
#include "fs/path/path_text.h"

namespace zoma {
namespace {

bool sameTime(const FileTime& a, const FileTime& b) { return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds; }

class NameReader : public EntryVisitor {
 public:
  explicit NameReader(std::string& names) : names_(names) {}
  bool visit(const char* name) override {
    names_.append(name, std::strlen(name) + 1);
    return true;
  }

 private:
  std::string& names_;
};

// The directory that holds path: "." for a plain name, "/" for a name in the
// root. False when it does not fit.
bool parentOf(const char* path, PathText& parent) {
  std::size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;  // "a/b/" is b in a
  std::size_t slash = length;
  while (slash > 0 && path[slash - 1] != '/') --slash;
  parent.clear();
  if (slash == 0) return parent.append(".");
  if (slash == 1) return parent.append("/");
  if (slash - 1 >= PathText::kCapacity) return false;
  std::memcpy(parent.buffer(), path, slash - 1);
  parent.buffer()[slash - 1] = '\0';
  return true;
}

DirectoryId idOf(const EntryStatus& status) { return DirectoryId{status.device, status.inode}; }

// A last name that every file system matches against a listing as the cache
// does: printable ASCII, not "." or "..".
bool isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::chrono::nanoseconds CachingDisk::systemClock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
}

CachingDisk::CachingDisk(Disk& inner, std::size_t byteLimit, std::chrono::nanoseconds settleTime, Clock clock)
    : ForwardingDisk(inner), clock_(clock), listings_(byteLimit, settleTime) {}

CachingDisk::~CachingDisk() = default;

void CachingDisk::watchWith(DirectoryWatch* watch) {
  watch_ = watch;
  listings_.watchWith(watch);
}

bool CachingDisk::cachedListing(const char* path, std::shared_ptr<const DirectoryListing>& listing,
                                EntryStatus* seen) {
  std::chrono::nanoseconds now = clock_();
  EntryStatus status = statuses_.statusOf(inner(), path);
  if (seen != nullptr) *seen = status;
  if (!isTrackableDirectory(status)) return false;
  ListingCache::Lookup directory = listings_.look(status, now);
  listing = directory.listing;
  if (listing) return true;
  if (!directory.keepable) return false;
  return readListing(path, status, directory.needsWatch, listing);
}

bool CachingDisk::readListing(const char* path, const EntryStatus& status, bool needsWatch,
                              std::shared_ptr<const DirectoryListing>& listing) {
  // The status came first: a change while the listing is read makes it stale at once.
  int watch = watchBeforeReading(path);
  if (needsWatch && watch < 0) return false;
  auto read = std::make_shared<DirectoryListing>();
  NameReader reader(read->names);
  if (!inner().listDirectory(path, reader) || !read->index()) {
    unwatch(watch);
    return read->names.size() <= UINT32_MAX;  // beyond the offsets' reach: not kept
  }
  listing = read;
  // The watch is on whatever the path named when it began: the directory whose
  // status came first, unless it changed or moved in between.
  if (watch >= 0) {
    EntryStatus now = inner().status(path, true);
    if (now.device != status.device || now.inode != status.inode || !sameTime(now.modified, status.modified) ||
        !sameTime(now.changed, status.changed)) {
      unwatch(watch);
      watch = -1;
    }
  }
  // Unwatched, a listing of a directory changed a moment ago serves this search alone.
  listings_.remember(status, needsWatch && watch < 0 ? nullptr : read, watch);
  return true;
}

int CachingDisk::watchBeforeReading(const char* path) {
  if (watch_ == nullptr) return -1;
  int watch = watch_->add(path);
  // A number already in use is the watch of another kept directory (one that
  // moved here meanwhile): it stays that directory's.
  return watch >= 0 && !listings_.watchInUse(watch) ? watch : -1;
}

void CachingDisk::unwatch(int watch) {
  if (watch >= 0) watch_->remove(watch);
}

void CachingDisk::beginItem() {
  inItem_ = true;
  searches_.clear();
  bool unchanged = listings_.watchesAny() && listings_.dropChangedListings();
  if (listings_.vouchedDropped()) unchanged = false;
  if (unchanged) {
    statuses_.carryOver([this](const StatusMemo::Seen& seen) {
      if (!vouchedFor(seen)) return false;
      listings_.setVouching(idOf(seen.status), true);
      return true;
    });
  } else {
    forgetSeen();
  }
  statuses_.beginItem();
}

// A directory kept under a watch, named from ".." through such directories by
// their own names. Parents come before their children among the statuses
// read, since a lookup goes down from "..".
bool CachingDisk::vouchedFor(const StatusMemo::Seen& seen) {
  if (!seen.current || !listings_.isWatched(idOf(seen.status))) return false;
  const std::string& path = seen.path;
  if (path == "..") return true;
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  std::string_view name(path.data() + slash + 1, path.size() - slash - 1);
  if (name == "." || name == ".." || !statuses_.carried(std::string_view(path.data(), slash))) return false;
  // Through a link, the path could lead elsewhere without a change in a watched directory.
  return inner().status(path.c_str(), false).kind == EntryKind::kDirectory;
}

void CachingDisk::forgetSeen() {
  searches_.clear();
  statuses_.forEachCarried([this](const EntryStatus& status) { listings_.setVouching(idOf(status), false); });
  statuses_.forget();
}

bool CachingDisk::directoryId(const char* path, bool followLinks, DirectoryId& id) {
  EntryStatus status = inner().status(path, followLinks);
  id = idOf(status);
  return status.kind == EntryKind::kDirectory;
}

bool CachingDisk::parentId(const char* path, DirectoryId& id) {
  PathText parent;
  if (!parentOf(path, parent)) return false;
  EntryStatus seen;
  if (!statuses_.markChanged(parent.text(), seen)) return directoryId(parent.text(), true, id);
  id = idOf(seen);
  return true;
}

void CachingDisk::forgetParentOf(const char* path) {
  searches_.clear();
  DirectoryId id;
  if (parentId(path, id)) listings_.drop(id);
}

void CachingDisk::beginOwnChanges() { batching_ = watch_ != nullptr; }

void CachingDisk::endOwnChanges() {
  catchUp();
  batching_ = false;
}

bool CachingDisk::inBatch() {
  if (batching_) behind_ = true;
  return batching_;
}

void CachingDisk::catchUp() {
  if (!behind_) return;
  behind_ = false;
  // Lost notices drop every watched listing as well.
  (void)listings_.dropChangedListings();
  listings_.dropUnwatched();
  forgetSeen();
  lastMade_.clear();
}

bool CachingDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  catchUp();
  std::shared_ptr<const DirectoryListing> listing;  // held: the visitor may change the directory
  if (!cachedListing(path, listing)) return inner().listDirectory(path, visitor);
  if (!listing) return false;
  listing->visit(visitor);
  return true;
}

EntryStatus CachingDisk::status(const char* path, bool followLinks) {
  catchUp();
  const EntryStatus* seen = followLinks ? statuses_.trusted(path) : nullptr;
  if (seen != nullptr) return *seen;
  if (knownAbsent(path)) return EntryStatus();
  return inner().status(path, followLinks);
}

bool CachingDisk::knownAbsent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || !isPlainName(slash + 1)) return false;
  PathText parent;
  const EntryStatus* directory = parentOf(path, parent) ? statuses_.trusted(parent.text()) : nullptr;
  const DirectoryListing* listing = directory != nullptr ? listings_.kept(*directory) : nullptr;
  PathText found;
  return listing != nullptr && !listing->find(slash + 1, found);
}

bool CachingDisk::findEntry(const char* directory, const char* name, PathText& found) {
  catchUp();
  std::shared_ptr<const DirectoryListing> listing;
  EntryStatus status;
  if (!cachedListing(directory, listing, &status)) return searchOnce(directory, status, name, found);
  found.clear();
  return listing && listing->find(name, found);
}

bool CachingDisk::searchOnce(const char* directory, const EntryStatus& status, const char* name, PathText& found) {
  if (!inItem_ || !isTrackableDirectory(status)) return inner().findEntry(directory, name, found);
  std::string folded(name);
  for (char& c : folded) c = foldAsciiCase(c);
  DirectoryId id = idOf(status);
  for (const Search& search : searches_) {
    if (search.directory == id && search.name == folded) {
      found.clear();
      return search.found && found.append(search.match.c_str());
    }
  }
  bool any = inner().findEntry(directory, name, found);
  if (searches_.size() < kSearchLimit) searches_.push_back(Search{id, std::move(folded), any, any ? found.text() : ""});
  return any;
}

std::unique_ptr<OutputFile> CachingDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  std::unique_ptr<OutputFile> file = inner().createFile(path, mode, exclusive, error);
  if (inBatch()) return file;
  if (exclusive && file) lastMade_.assign(path);
  forgetParentOf(path);
  return file;
}

FsStatus CachingDisk::makeDirectory(const char* path) {
  FsStatus error = inner().makeDirectory(path);
  if (inBatch()) return error;
  DirectoryId made;
  // A new directory may get the inode number of one whose listing is kept.
  if (error == FsError::kNone && directoryId(path, false, made)) listings_.drop(made);
  forgetParentOf(path);
  return error;
}

FsStatus CachingDisk::removeDirectory(const char* path) {
  if (inBatch()) return inner().removeDirectory(path);
  DirectoryId gone;
  bool isDirectory = directoryId(path, false, gone);
  FsStatus error = inner().removeDirectory(path);
  if (isDirectory && error == FsError::kNone) listings_.drop(gone);
  forgetParentOf(path);
  forgetSeen();
  return error;
}

FsStatus CachingDisk::removeFile(const char* path) {
  if (inBatch()) return inner().removeFile(path);
  EntryStatus before = inner().status(path, false);  // an empty directory goes this way too
  FsStatus error = inner().removeFile(path);
  if (before.kind == EntryKind::kDirectory && error == FsError::kNone) listings_.drop(idOf(before));
  forgetParentOf(path);
  if (before.kind != EntryKind::kRegular) forgetSeen();
  return error;
}

void CachingDisk::forgetParentsOf(const char* from, const char* to) {
  searches_.clear();
  DirectoryId fromId, toId;
  if (parentId(from, fromId)) listings_.drop(fromId);
  // A file renamed within its directory (every save) costs one query at most.
  PathText fromParent, toParent;
  bool same = parentOf(from, fromParent) && parentOf(to, toParent) &&
              std::strcmp(fromParent.text(), toParent.text()) == 0;
  if (!same && parentId(to, toId)) listings_.drop(toId);
  // What to named (a link to a directory) is no longer there.
  EntryStatus replaced;
  (void)statuses_.markChanged(to, replaced);
  forgetSeenUnlessMade(from);
}

void CachingDisk::forgetSeenUnlessMade(const char* from) {
  if (lastMade_ != from) forgetSeen();
  lastMade_.clear();
}

FsStatus CachingDisk::rename(const char* from, const char* to) {
  FsStatus error = inner().rename(from, to);
  if (inBatch()) return error;
  forgetParentsOf(from, to);
  return error;
}

FsStatus CachingDisk::renameNoReplace(const char* from, const char* to) {
  FsStatus error = inner().renameNoReplace(from, to);
  if (inBatch()) return error;
  forgetParentsOf(from, to);
  return error;
}

FsStatus CachingDisk::link(const char* from, const char* to) {
  FsStatus error = inner().link(from, to);
  if (inBatch()) return error;
  forgetParentOf(to);
  return error;
}

}  // namespace zoma
