/*
 * Checks that an archive opens only when it is a regular file, with a reason given otherwise, and
 * that the UTF-8 locale for names is put back when its scope ends.
 */
#include "platform/archive_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"

namespace zoma {
namespace {

TEST(ArchiveFileTest, OnlyARegularFileIsOpenedWithItsSize) {
  testing::TempDir dir;
  testing::writeFile(dir / "update.zip", "12345");
  testing::makeDirs(dir / "folder.zip");
  std::string why;
  {
    ArchiveFile file;
    ASSERT_TRUE(file.open((dir / "update.zip").c_str(), why)) << why;
    EXPECT_GE(file.descriptor(), 0);
    EXPECT_EQ(file.size(), 5u);
  }
  {
    ArchiveFile file;
    EXPECT_FALSE(file.open((dir / "missing.zip").c_str(), why));
    // rfind from position 0 is a prefix test. The system's own reason varies, so the next check
    // only asks that some text follows the prefix.
    EXPECT_EQ(why.rfind("it cannot be opened: ", 0), 0u) << why;
    EXPECT_GT(why.size(), std::string("it cannot be opened: ").size());
  }
  {
    ArchiveFile file;
    EXPECT_FALSE(file.open((dir / "folder.zip").c_str(), why));
    EXPECT_EQ(why, "it is not a regular file");
  }
}

TEST(ArchiveFileTest, NamesAreInUtf8WhileTheScopeLastsAndInTheLocaleBeforeAfterIt) {
  try {
    std::locale utf8("C.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the system has no C.UTF-8 locale";
  }
  // MB_CUR_MAX follows the current locale: 1 in the C locale, more in a UTF-8 one. Starting from 1
  // is what makes the change inside the scope visible.
  std::size_t before = MB_CUR_MAX;
  ASSERT_EQ(before, 1u) << "the tests run in the C locale";
  {
    Utf8Names names;
    EXPECT_GT(MB_CUR_MAX, 1u);
  }
  EXPECT_EQ(MB_CUR_MAX, before);
}

}  // namespace
}  // namespace zoma
