// The run's hold on its collection: the refusal's exact text, with and without
// the holder's process, and a run refused beside a lock held elsewhere.
#include "run/run_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/collection_lock.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

// A holder of 0 stands for a process that is not known, and the parenthesis is then left out.
// Process 1 is the smallest number that is still named.
TEST(RunLockTest, TheRefusalNamesTheHolderWhenItIsKnown) {
  struct Case {
    long holder;
    const char* expected;
  } cases[] = {
      {12345,
       "Error: Another run of zoma-update is working on this collection (process 12345).\n"
       "Nothing was changed; start the tool again when that run has ended.\n"},
      {1,
       "Error: Another run of zoma-update is working on this collection (process 1).\n"
       "Nothing was changed; start the tool again when that run has ended.\n"},
      {0,
       "Error: Another run of zoma-update is working on this collection.\n"
       "Nothing was changed; start the tool again when that run has ended.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    EXPECT_EQ(lockRefusal(c.holder), c.expected);
  }
}

// The test process itself holds the lock while lockCollection runs in the child that EXPECT_EXIT
// starts, so a real refusal ends only the child. An exclusive lock keeps out previews as well as
// changes.
TEST(RunLockTest, ARunBesideAnExclusiveLockEndsWithStatus255) {
  testing::TempDir dir;
  CollectionLock held;
  ASSERT_EQ(held.take(dir.path().c_str(), CollectionLock::Mode::kExclusive), CollectionLock::Outcome::kTaken);
  // A regular expression, hence the escaped parentheses and dots. The process expected is this
  // one, the holder, not the child that is refused; where the holder cannot be named, the sentence
  // ends at "collection."
  const std::string named =
      canNameLockHolder() ? "\\(process " + std::to_string(::getpid()) + "\\)\\.\n" : "collection\\.\n";
  for (bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "a preview" : "a change");
    EXPECT_EXIT(std::exit(lockCollection(dir.path().c_str(), preview).status()), ::testing::ExitedWithCode(255),
                named);
  }
}

TEST(RunLockTest, PreviewsShareTheLockAndAMissingDirectoryIsLeftToLaterChecks) {
  testing::TempDir dir;
  CollectionLock held;
  ASSERT_EQ(held.take(dir.path().c_str(), CollectionLock::Mode::kShared), CollectionLock::Outcome::kTaken);
  // The exit status tells which call was refused: 1 for the preview beside a shared lock, 2 for
  // the missing directory. Status 7 is reached only when both let the run go on, and "^$" asks
  // that nothing was said on standard error.
  EXPECT_EXIT(
      {
        if (lockCollection(dir.path().c_str(), true).stops()) std::exit(1);
        if (lockCollection((dir / "missing").c_str(), false).stops()) std::exit(2);
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace zoma
