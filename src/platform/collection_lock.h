#ifndef ZOMA_PLATFORM_COLLECTION_LOCK_H_
#define ZOMA_PLATFORM_COLLECTION_LOCK_H_

#include <string_view>

namespace zoma {

// A lock on a collection's main directory, so that one run at a time changes
// the collection while runs that only read it may share it. It is the kernel's
// flock on the directory itself: nothing is written to the collection, and the
// lock ends with its descriptor, so a run that is killed leaves none behind.
// Each object opens the directory anew, so two objects exclude each other even
// within one process. The descriptor is closed on exec.
class CollectionLock {
 public:
  enum class Mode { kShared, kExclusive };
  enum class [[nodiscard]] Outcome {
    kTaken,         // held until release() or the object goes away
    kHeld,          // another holder's lock excludes this one
    kNotSupported,  // the file system cannot lock (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL)
    kNotOpened,     // the directory cannot be opened (missing, no permission)
    kFailed,        // flock failed otherwise
  };

  CollectionLock() = default;
  ~CollectionLock() { release(); }
  CollectionLock(const CollectionLock&) = delete;
  CollectionLock& operator=(const CollectionLock&) = delete;

  // Tries once, without waiting, to lock directory in mode. Only kTaken leaves
  // a descriptor open. REQUIRES: !held().
  Outcome take(const char* directory, Mode mode);
  // Ends the lock; nothing when none is held.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The process id of a process that holds a flock on directory, as the kernel
// lists it in /proc/locks (Linux); 0 when none is found or it cannot be told.
long collectionLockHolder(const char* directory);
// False where collectionLockHolder always answers 0: the system does not say
// who holds a lock.
bool canNameLockHolder();

// The holder found in a text in the form of /proc/locks, where a lock is a line
// such as "1: FLOCK  ADVISORY  WRITE 12345 08:01:5678 0 EOF": the process of the
// first flock held (not waited for) on the file of that device (major:minor,
// written in hex there) and inode (in decimal); 0 when there is none.
long flockHolderIn(std::string_view locks, unsigned long deviceMajor, unsigned long deviceMinor,
                   unsigned long long inode);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_COLLECTION_LOCK_H_
