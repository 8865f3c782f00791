/*
 * Checks how a directory listing is searched by name and how long a cache of listings may go on
 * giving one out. The cache tests build a status by hand, pass it to look() with a pretended time,
 * hand a listing to remember(), and look again to see whether it still comes back. Device and
 * inode tell which directory is meant, and the times in the status tell whether its listing is
 * still fresh. Later tests add a byte limit, a watch that reports changes, and a mark on listings
 * that vouch. Each test makes its own caches, so no state passes between them.
 */
#include "fs/cache/listing_cache.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "testing/manual_watch.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;

// Long after every directory below was changed.
constexpr nanoseconds kLater = hours(24 * 365 * 40);

// Both times are equal and carry 5 nanoseconds, so they don't pass for the whole-second times that
// the settle test sets up by hand.
EntryStatus directory(FileIndex inode, time_t modified = 1000000000) {
  EntryStatus status;
  status.kind = EntryKind::kDirectory;
  status.device = 1;
  status.inode = inode;
  status.modified = status.changed = FileTime{modified, 5};
  return status;
}

// Names are stored back to back, each with its terminating zero, hence size() + 1: {"a", "bc"}
// takes 2 + 3 = 5 bytes. index() runs after the last name is in.
std::shared_ptr<DirectoryListing> listingOf(const std::vector<std::string>& names) {
  auto listing = std::make_shared<DirectoryListing>();
  for (const std::string& name : names) listing->names.append(name.c_str(), name.size() + 1);
  EXPECT_TRUE(listing->index());
  return listing;
}

std::string found(const DirectoryListing& listing, const char* name) {
  PathText out;
  return listing.find(name, out) ? out.text() : "<none>";
}

TEST(DirectoryListingTest, FindsTheFirstNameThatFoldsAlikeInListingOrder) {
  auto listing = listingOf({"b.sid", "Tune.SID", "a", "TUNE.sid", "tune.sid", "tune.sid2"});
  // "tune.sid" is stored with exactly that spelling, but "Tune.SID" stands earlier in the listing
  // and wins. "tune.si" is merely the beginning of a name, and the empty text matches nothing.
  const struct {
    const char* wanted;
    const char* expected;
  } cases[] = {{"tune.sid", "Tune.SID"}, {"TUNE.SID2", "tune.sid2"}, {"A", "a"},
               {"B.SID", "b.sid"},       {"tune.si", "<none>"},      {"", "<none>"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.wanted);
    EXPECT_EQ(found(*listing, each.wanted), each.expected);
  }
  // Indexing must not disturb the order in which names are visited.
  NameCollector names;
  listing->visit(names);
  EXPECT_EQ(names.names, (std::vector<std::string>{"b.sid", "Tune.SID", "a", "TUNE.sid", "tune.sid", "tune.sid2"}));
}

// Names that agree in their first eight folded bytes, or are shorter, or hold
// bytes beyond ASCII: every lookup finds the first that folds alike in
// listing order, as a search of the listing would.
TEST(DirectoryListingTest, FindsAsASearchOfTheListingDoes) {
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Few letters, in both cases, make names that fold alike frequent. The last two bytes are the
  // end of ASCII and one above it.
  const std::string letters = "aAbB.\x7f\xe9";
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
      std::string name = random() % 2 == 0 ? "prefixAB" : "";
      // The length is drawn once, from 1 to 10. A name that starts with the eight-byte prefix
      // stays as it is for lengths up to 8 and gets one or two more bytes for 9 and 10, so many
      // names differ late or not at all.
      for (std::size_t length = 1 + random() % 10; name.size() < length || name.empty();)
        name += letters[random() % letters.size()];
      names.push_back(name);
    }
    auto listing = listingOf(names);
    for (const std::string& wanted : names) {
      for (bool upper : {false, true}) {
        std::string asked = wanted;
        // toupper() is undefined for negative values, which a byte such as 0xe9 has where char is
        // signed; hence the cast to unsigned char first.
        for (char& c : asked) c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        // The plain search in listing order sets the expected answer. It may be an earlier name
        // than the wanted one, in another case.
        std::string expected = "<none>";
        for (const std::string& name : names) {
          if (equalsIgnoringCase(name.c_str(), asked.c_str())) {
            expected = name;
            break;
          }
        }
        EXPECT_EQ(found(*listing, asked.c_str()), expected) << asked;
      }
    }
  }
}

TEST(ListingCacheTest, ListingIsKeptFromTheSecondSightWithoutAChange) {
  // A settle time of zero keeps the age of the change out of this test.
  ListingCache cache(64 * 1024, nanoseconds(0));
  EntryStatus status = directory(7);
  ListingCache::Lookup first = cache.look(status, kLater);
  EXPECT_FALSE(first.listing);
  EXPECT_FALSE(first.keepable);
  // The first look noted the directory's times; finding the same times again is what makes the
  // listing worth keeping.
  ListingCache::Lookup second = cache.look(status, kLater);
  EXPECT_FALSE(second.listing);
  EXPECT_TRUE(second.keepable);
  auto listing = listingOf({"x"});
  // A watch of -1 means that none stands behind the listing, so its times alone decide whether it
  // is fresh.
  cache.remember(status, listing, -1);
  EXPECT_EQ(cache.look(status, kLater).listing, listing);
  // Other times: the listing is stale, and the directory seen once again.
  EntryStatus changed = directory(7, 1000000001);
  // The inode is the same but the time is one second later, so the count of sights starts over:
  // this look is a first one again.
  ListingCache::Lookup after = cache.look(changed, kLater);
  EXPECT_FALSE(after.listing);
  EXPECT_FALSE(after.keepable);
  EXPECT_TRUE(cache.look(changed, kLater).keepable);
}

TEST(ListingCacheTest, DirectoriesChangedWithinTheSettleTimeAreKeptOnlyUnderAWatch) {
  ListingCache cache(64 * 1024, std::chrono::milliseconds(20));
  EntryStatus status = directory(7);
  // The same instant that directory() puts in the status: 1000000000 seconds and 5 nanoseconds.
  nanoseconds changedAt = std::chrono::seconds(1000000000) + nanoseconds(5);
  EXPECT_FALSE(cache.look(status, changedAt + nanoseconds(19999999)).keepable);
  // One nanosecond short of 20 ms. A further change this soon might leave the same time behind, so
  // the listing may be kept just with a watch. At exactly 20 ms the need for a watch ends.
  ListingCache::Lookup soon = cache.look(status, changedAt + nanoseconds(19999999));
  EXPECT_TRUE(soon.keepable);
  EXPECT_TRUE(soon.needsWatch);
  ListingCache::Lookup settled = cache.look(status, changedAt + std::chrono::milliseconds(20));
  EXPECT_TRUE(settled.keepable);
  EXPECT_FALSE(settled.needsWatch);

  // Whole seconds (FAT, exFAT): two seconds at least.
  ListingCache coarse(64 * 1024, std::chrono::milliseconds(20));
  EntryStatus whole = directory(8);
  // Zero nanoseconds in both times mark a coarse clock. One second after the change a watch is
  // still needed, although 20 ms are long past; at two seconds it no longer is.
  whole.modified = whole.changed = FileTime{1000000000, 0};
  (void)coarse.look(whole, std::chrono::seconds(1000000001));
  EXPECT_TRUE(coarse.look(whole, std::chrono::seconds(1000000001)).needsWatch);
  EXPECT_FALSE(coarse.look(whole, std::chrono::seconds(1000000002)).needsWatch);
}

TEST(ListingCacheTest, LeastRecentlyUsedMakeWayAndOversizedListingsAreNotKept) {
  // The cost of one record is measured, not assumed, so the limit below follows the cache's own
  // bookkeeping. The listings that must fit use the same name and so cost the same.
  ListingCache probe(64 * 1024, nanoseconds(0));
  probe.remember(directory(1), listingOf({"a_name_of_some_length"}), -1);
  std::size_t each = probe.keptBytes();
  ListingCache cache(3 * each, nanoseconds(0));
  for (FileIndex inode : {1, 2, 3}) cache.remember(directory(inode), listingOf({"a_name_of_some_length"}), -1);
  EXPECT_EQ(cache.keptBytes(), 3 * each);
  // A look that finds a listing counts as a use. The order from oldest is now 2, 3, 1, so
  // directory 4 pushes out 2 and not 1.
  EXPECT_TRUE(cache.look(directory(1), kLater).listing);  // now the most recent
  cache.remember(directory(4), listingOf({"a_name_of_some_length"}), -1);
  EXPECT_LE(cache.keptBytes(), 3 * each);
  for (FileIndex inode : {1, 3, 4}) EXPECT_TRUE(cache.look(directory(inode), kLater).listing) << inode;
  EXPECT_FALSE(cache.look(directory(2), kLater).listing);

  // 200 names of 22 bytes with their zeros make 4400 bytes of names, against 22 in a measured
  // listing. Such a listing is refused, and the limit still holds.
  std::vector<std::string> many(200, "a_name_of_some_length");
  cache.remember(directory(9), listingOf(many), -1);
  ListingCache::Lookup oversized = cache.look(directory(9), kLater);
  EXPECT_FALSE(oversized.listing);
  EXPECT_FALSE(oversized.keepable);
  EXPECT_LE(cache.keptBytes(), 3 * each);
}

TEST(ListingCacheTest, ChangesTheWatchTellsOfDropTheirListingsAndEndTheirWatches) {
  testing::MemDisk disk;
  testing::ManualWatch watch(disk);
  ListingCache cache(64 * 1024, nanoseconds(0));
  cache.watchWith(&watch);
  // The last argument is the watch's number. The cache takes over ending it, which removes()
  // counts.
  cache.remember(directory(1), listingOf({"a"}), 11);
  cache.remember(directory(2), listingOf({"b"}), 12);
  cache.remember(directory(3), listingOf({"c"}), -1);
  cache.remember(directory(4), nullptr, 14);  // no listing: its watch ends at once
  EXPECT_EQ(watch.removes(), 1);
  EXPECT_TRUE(cache.watchesAny());
  EXPECT_TRUE(cache.watchInUse(11));
  EXPECT_FALSE(cache.watchInUse(14));
  EXPECT_TRUE(cache.isWatched(DirectoryId{1, 1}));
  EXPECT_FALSE(cache.isWatched(DirectoryId{1, 3}));

  EXPECT_TRUE(cache.dropChangedListings());
  // Notices take effect when dropChangedListings() is called, and its false tells that something
  // was lost. Watch 11 ends with its listing, so removes() goes from 1 to 2; 99 adds nothing.
  watch.tell(11);
  watch.tell(99);  // a watch ended before: no listing of its own
  EXPECT_FALSE(cache.dropChangedListings());
  EXPECT_FALSE(cache.look(directory(1), kLater).listing);
  EXPECT_TRUE(cache.look(directory(2), kLater).listing);
  EXPECT_EQ(watch.removes(), 2);

  // Lost notices: every watched listing goes, the others stay.
  watch.loseNotices();
  // Watch 12 was the last one in use, so removes() reaches 3. Directory 3 had no watch to lose and
  // stays on the strength of its times.
  EXPECT_FALSE(cache.dropChangedListings());
  EXPECT_FALSE(cache.look(directory(2), kLater).listing);
  EXPECT_TRUE(cache.look(directory(3), kLater).listing);
  EXPECT_FALSE(cache.watchesAny());
  EXPECT_EQ(watch.removes(), 3);
}

TEST(ListingCacheTest, DroppingAVouchingListingIsToldOnce) {
  ListingCache cache(64 * 1024, nanoseconds(0));
  cache.remember(directory(1), listingOf({"a"}), -1);
  cache.remember(directory(2), listingOf({"b"}), -1);
  cache.setVouching(DirectoryId{1, 1}, true);
  // Directory 2 was not marked as vouching, so dropping it is not reported.
  cache.drop(DirectoryId{1, 2});
  EXPECT_FALSE(cache.vouchedDropped());
  cache.remember(directory(1, 1000000001), listingOf({"a"}), -1);  // replaces the vouching record
  EXPECT_TRUE(cache.vouchedDropped());
  // Asking clears the answer, so one loss is reported once.
  EXPECT_FALSE(cache.vouchedDropped());
  cache.setVouching(DirectoryId{1, 1}, true);
  // Taking the mark back before the drop leaves nothing to report.
  cache.setVouching(DirectoryId{1, 1}, false);
  cache.drop(DirectoryId{1, 1});
  EXPECT_FALSE(cache.vouchedDropped());
}

}  // namespace
}  // namespace zoma
