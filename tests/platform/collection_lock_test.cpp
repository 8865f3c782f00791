// The lock on a collection's main directory: which locks exclude which, the
// holder's process as the kernel's lock table names it, and the lock's end
// with its descriptor or its process.
#include "platform/collection_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/temp_dir.h"

namespace zoma {
namespace {

using Mode = CollectionLock::Mode;
using Outcome = CollectionLock::Outcome;

const char* nameOf(Mode mode) { return mode == Mode::kShared ? "shared" : "exclusive"; }

// Both objects live in one process and still exclude each other, so the lock belongs to each
// object's own opening of the directory and not to the process.
TEST(CollectionLockTest, ExclusiveLocksExcludeEveryOtherAndSharedOnesShare) {
  struct Case {
    Mode first, second;
    Outcome expected;
  } cases[] = {
      {Mode::kExclusive, Mode::kExclusive, Outcome::kHeld},
      {Mode::kShared, Mode::kShared, Outcome::kTaken},
      {Mode::kShared, Mode::kExclusive, Outcome::kHeld},
      {Mode::kExclusive, Mode::kShared, Outcome::kHeld},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.first)) + " then " + nameOf(c.second));
    CollectionLock first, second;
    ASSERT_EQ(first.take(dir.path().c_str(), c.first), Outcome::kTaken);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.take(dir.path().c_str(), c.second), c.expected);
    EXPECT_EQ(second.held(), c.expected == Outcome::kTaken);
    // Once the first lets go, the second gets in whatever it asks for.
    first.release();
    EXPECT_FALSE(first.held());
    // In the shared pair the second object holds a lock here, in the other pairs it holds none;
    // release must be harmless in both cases so that the next take starts afresh.
    second.release();
    EXPECT_EQ(second.take(dir.path().c_str(), c.second), Outcome::kTaken);
  }
}

TEST(CollectionLockTest, TheLockEndsWhenItsObjectGoesAway) {
  testing::TempDir dir;
  {
    // Nothing calls release here: the end of the block alone must free the lock, or the take below
    // would answer kHeld.
    CollectionLock gone;
    ASSERT_EQ(gone.take(dir.path().c_str(), Mode::kExclusive), Outcome::kTaken);
  }
  CollectionLock next;
  EXPECT_EQ(next.take(dir.path().c_str(), Mode::kExclusive), Outcome::kTaken);
}

TEST(CollectionLockTest, AMissingDirectoryIsNotOpened) {
  testing::TempDir dir;
  CollectionLock lock;
  EXPECT_EQ(lock.take((dir / "missing").c_str(), Mode::kExclusive), Outcome::kNotOpened);
  EXPECT_FALSE(lock.held());
  testing::writeFile(dir / "file", "x");
  // A path that exists but is a plain file gives the same outcome as a missing one, even for a
  // shared lock.
  EXPECT_EQ(lock.take((dir / "file").c_str(), Mode::kShared), Outcome::kNotOpened);
  EXPECT_EQ(collectionLockHolder((dir / "missing").c_str()), 0);
}

TEST(CollectionLockTest, TheHolderInThisProcessIsFoundUnderAnyNameOfTheDirectory) {
  if (!canNameLockHolder()) GTEST_SKIP() << "this build cannot name a lock's holder";
  testing::TempDir dir;
  testing::makeDirs(dir / "main/update");
  EXPECT_EQ(collectionLockHolder((dir / "main").c_str()), 0) << "nothing is locked yet";
  CollectionLock lock;
  ASSERT_EQ(lock.take((dir / "main").c_str(), Mode::kShared), Outcome::kTaken);
  EXPECT_EQ(collectionLockHolder((dir / "main").c_str()), ::getpid());
  // The holder is looked up by the directory's device and inode, not by its spelling, so
  // "main/update/.." finds the lock taken through "main", while "main/update" itself is another
  // inode and has no holder.
  EXPECT_EQ(collectionLockHolder((dir / "main/update/..").c_str()), ::getpid());
  EXPECT_EQ(collectionLockHolder((dir / "main/update").c_str()), 0) << "another directory";
  lock.release();
  EXPECT_EQ(collectionLockHolder((dir / "main").c_str()), 0);
}

// A child process that takes the lock and holds it until it is killed.
class LockingChild {
 public:
  // Returns only after the child has tried to take the lock: the child sends one byte, 'y' or 'n',
  // through a pipe, and the parent waits for it. Without that wait a test could ask for the lock
  // before the child had it. If the pipe or the fork fails, locked() stays false, and the tests
  // assert on it before going on.
  LockingChild(const std::string& directory, Mode mode) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      CollectionLock lock;
      char taken = lock.take(directory.c_str(), mode) == Outcome::kTaken ? 'y' : 'n';
      [[maybe_unused]] ssize_t told = ::write(ready[1], &taken, 1);
      // The child must never leave this loop: returning would run the rest of the test a second
      // time in the copied process, and would destroy the lock it is there to hold.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 'n';
    // A child that dies before writing gives end of file, so read returns 0 and the lock counts as
    // not taken. This works only because the parent has closed its own writing end first;
    // otherwise the read would wait forever.
    locked_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
    ::close(ready[0]);
  }
  ~LockingChild() { kill(); }

  bool locked() const { return locked_; }
  pid_t pid() const { return pid_; }
  // SIGKILL, as a run killed by the user; the kernel closes its descriptors.
  void kill() {
    // Makes a second call harmless, as when the destructor follows an explicit kill(). It also
    // keeps -1 away from ::kill, where it would mean every process that may be signalled.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Set after the wait, when the child is gone and its descriptors are closed, so callers can
    // expect the lock to be free. From here on pid() no longer tells which process it was.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST(CollectionLockTest, AnotherProcessHoldingTheLockIsNamedAndItsDeathEndsTheLock) {
  for (Mode held : {Mode::kExclusive, Mode::kShared}) {
    SCOPED_TRACE(std::string("held ") + nameOf(held));
    testing::TempDir dir;
    // The child is forked before this process opens a lock of its own, so it inherits no
    // descriptor that could keep such a lock alive.
    LockingChild child(dir.path(), held);
    ASSERT_TRUE(child.locked());
    pid_t holder = child.pid();
    // A build that cannot name holders answers 0 even while the lock is held, so 0 alone does not
    // mean that the directory is free.
    pid_t named = canNameLockHolder() ? holder : 0;
    CollectionLock mine;
    EXPECT_EQ(mine.take(dir.path().c_str(), Mode::kExclusive), Outcome::kHeld);
    EXPECT_EQ(collectionLockHolder(dir.path().c_str()), named);
    child.kill();
    EXPECT_EQ(collectionLockHolder(dir.path().c_str()), 0);
    EXPECT_EQ(mine.take(dir.path().c_str(), Mode::kExclusive), Outcome::kTaken);
    EXPECT_EQ(collectionLockHolder(dir.path().c_str()), canNameLockHolder() ? ::getpid() : 0);
  }
}

TEST(CollectionLockTest, TwoProcessesShareALockThatAThirdCannotMakeExclusive) {
  testing::TempDir dir;
  LockingChild one(dir.path(), Mode::kShared);
  LockingChild two(dir.path(), Mode::kShared);
  ASSERT_TRUE(one.locked());
  ASSERT_TRUE(two.locked());
  CollectionLock mine;
  EXPECT_EQ(mine.take(dir.path().c_str(), Mode::kExclusive), Outcome::kHeld);
  long holder = collectionLockHolder(dir.path().c_str());
  // Both children hold the lock and either may be listed first, so either pid will do. After one
  // is killed, only the other can be named.
  EXPECT_TRUE(canNameLockHolder() ? holder == one.pid() || holder == two.pid() : holder == 0) << holder;
  // One reader gone, the other still keeps the lock.
  one.kill();
  EXPECT_EQ(mine.take(dir.path().c_str(), Mode::kExclusive), Outcome::kHeld);
  EXPECT_EQ(collectionLockHolder(dir.path().c_str()), canNameLockHolder() ? two.pid() : 0);
  two.kill();
  EXPECT_EQ(mine.take(dir.path().c_str(), Mode::kExclusive), Outcome::kTaken);
}

TEST(CollectionLockTest, TheHolderIsReadFromTheLockTable) {
  // The third number group is the device and inode: 08:01:5678 is major 8, minor 1, inode 5678.
  // The device parts are hexadecimal and the inode is decimal, so a minor written "10" matches 16
  // and not 10, while an inode written "10" does not match 16.
  const std::string holder = "1: FLOCK  ADVISORY  WRITE 12345 08:01:5678 0 EOF\n";
  struct Case {
    const char* name;
    std::string table;
    unsigned long major, minor;
    unsigned long long inode;
    // The pid of the first matching FLOCK line, or 0 when no line gives one. With readers 57 and
    // 58 on the same inode the answer is 57. Waiters, other kinds of lock, and lines that are cut
    // or hold malformed numbers are passed over.
    long expected;
  } cases[] = {
      {"the lock of the file", holder, 8, 1, 5678, 12345},
      {"another inode", holder, 8, 1, 5679, 0},
      {"another minor", holder, 8, 2, 5678, 0},
      {"another major", holder, 9, 1, 5678, 0},
      {"an empty table", "", 8, 1, 5678, 0},
      {"the device in hex", "3: FLOCK  ADVISORY  READ 4321 fe:1a:42 0 EOF\n", 0xfe, 0x1a, 42, 4321},
      {"hex 10 is not minor 10", "1: FLOCK  ADVISORY  WRITE 77 00:10:7 0 EOF\n", 0, 10, 7, 0},
      {"hex 10 is minor 16", "1: FLOCK  ADVISORY  WRITE 77 00:10:7 0 EOF\n", 0, 16, 7, 77},
      {"a minor of three digits", "1: FLOCK  ADVISORY  WRITE 77 00:10e:7 0 EOF\n", 0, 0x10e, 7, 77},
      {"an inode past 32 bits", "1: FLOCK  ADVISORY  WRITE 5 08:01:8589934597 0 EOF\n", 8, 1, 8589934597ULL, 5},
      {"the inode is decimal", "1: FLOCK  ADVISORY  WRITE 5 08:01:10 0 EOF\n", 8, 1, 16, 0},
      {"a waiter holds nothing", "1: -> FLOCK  ADVISORY  WRITE 66 08:01:5678 0 EOF\n", 8, 1, 5678, 0},
      {"an indented waiter holds nothing", " 2: -> FLOCK  ADVISORY  WRITE 66 08:01:5678 0 EOF\n", 8, 1, 5678, 0},
      {"the holder before its waiter",
       "1: FLOCK  ADVISORY  WRITE 12345 08:01:5678 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 66 08:01:5678 0 EOF\n", 8, 1,
       5678, 12345},
      {"a record lock is no flock", "1: POSIX  ADVISORY  WRITE 55 08:01:5678 0 EOF\n", 8, 1, 5678, 0},
      {"an open file description lock is no flock", "1: OFDLCK ADVISORY  WRITE -1 08:01:5678 0 EOF\n", 8, 1, 5678,
       0},
      {"a lease is no flock", "1: LEASE  ACTIVE    READ 55 08:01:5678 0 EOF\n", 8, 1, 5678, 0},
      {"past other files' locks",
       "1: POSIX  ADVISORY  WRITE 55 08:01:5678 0 EOF\n2: FLOCK  ADVISORY  WRITE 56 08:01:99 0 EOF\n"
       "3: FLOCK  ADVISORY  READ 57 08:01:5678 0 EOF\n4: FLOCK  ADVISORY  READ 58 08:01:5678 0 EOF\n",
       8, 1, 5678, 57},
      {"the last line without its newline", "1: FLOCK  ADVISORY  WRITE 56 08:01:99 0 EOF\n" + holder.substr(0, 46),
       8, 1, 5678, 12345},
      {"a pid hidden from this namespace", "1: FLOCK  ADVISORY  WRITE 0 08:01:5678 0 EOF\n", 8, 1, 5678, 0},
      {"a cut line", "1: FLOCK  ADVISORY  WRITE 12345\n", 8, 1, 5678, 0},
      {"a device without its inode", "1: FLOCK  ADVISORY  WRITE 12345 08:01 0 EOF\n", 8, 1, 0, 0},
      {"signs and letters are no numbers", "1: FLOCK  ADVISORY  WRITE 12x 08:01:5678 0 EOF\n"
       "2: FLOCK  ADVISORY  WRITE 9 08:01:+5678 0 EOF\n", 8, 1, 5678, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser takes the table as text, so these cases need no real locks and also run where the
    // build cannot name a holder.
    EXPECT_EQ(flockHolderIn(c.table, c.major, c.minor, c.inode), c.expected);
  }
}

}  // namespace
}  // namespace zoma
