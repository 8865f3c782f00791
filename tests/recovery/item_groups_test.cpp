// How a run's items are grouped, on a collection in memory run as the driver
// runs it: what reaches the collection as each item starts, and which items
// the journal records as a group's start.
#include "recovery/item_groups.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "recovery/journaled_run.h"

namespace zoma {
namespace {

using testing::JournaledResult;
using testing::JournaledRun;

// Items at lines 2 to 5, each a new directory.
constexpr char kScript[] = "MKDIR\nA\nB\nC\nD\n";

// Which of A to D the collection holds.
std::string madeOf(testing::MemDisk& disk) {
  std::string made;
  for (const char* name : {"A", "B", "C", "D"})
    if (disk.exists(std::string("/main/") + name)) made += name;
  return made;
}

std::vector<std::uint64_t> itemLines(const JournaledResult& result) {
  std::vector<std::uint64_t> lines;
  for (const testing::ItemNumbers& item : result.items) lines.push_back(item[0]);
  return lines;
}

// A group holds its items until it is due; a run made change by change makes
// each change at once, every item a group of its own.
TEST(ItemGroupsTest, ItemsReachTheCollectionAGroupAtATime) {
  struct Case {
    const char* name;
    bool changeByChange;
    int groupItems;
    std::map<int, std::string> madeAsItemStarts;
    std::vector<std::uint64_t> groupStarts;
  } cases[] = {
      {"two items a group", false, 2, {{2, ""}, {3, ""}, {4, "AB"}, {5, "AB"}}, {2, 4}},
      {"one group", false, 0, {{2, ""}, {3, ""}, {4, ""}, {5, ""}}, {2}},
      {"change by change", true, 0, {{2, ""}, {3, "A"}, {4, "AB"}, {5, "ABC"}}, {2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournaledRun run(kScript, 5, c.changeByChange, c.groupItems);
    std::map<int, std::string> made;
    run.afterItemStarts = [&](int line) { made[line] = madeOf(run.disk()); };
    JournaledResult result = run.run();
    EXPECT_EQ(made, c.madeAsItemStarts);
    EXPECT_EQ(madeOf(run.disk()), "ABCD");
    EXPECT_EQ(itemLines(result), c.groupStarts);
    EXPECT_EQ(result.errorCount, 0);
  }
}

// Changes held before the first item (an update archive's files) are
// committed before it as a group of their own, so that no later group set
// back takes them away.
TEST(ItemGroupsTest, ChangesHeldBeforeTheFirstItemAreAGroupOfTheirOwn) {
  JournaledRun run(kScript, 5, false, 0);
  ASSERT_EQ(run.state().disk.makeDirectory("../Archive"), FsError::kNone);
  EXPECT_FALSE(run.disk().exists("/main/Archive"));
  std::map<int, std::string> made;
  run.afterItemStarts = [&](int line) { made[line] = run.disk().exists("/main/Archive") ? "Archive" : ""; };
  JournaledResult result = run.run();
  EXPECT_EQ(made[2], "Archive");
  EXPECT_EQ(result.records,
            (std::vector<std::string>{"begin update/Update07.zom", "item 2", "mkdir Archive", "item 2", "mkdir A",
                                      "mkdir B", "mkdir C", "mkdir D"}));
}

}  // namespace
}  // namespace zoma
