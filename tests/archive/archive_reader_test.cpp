// Reading an archive through: what it holds, in order, and every kind of
// hostile or damaged archive refused with its reason, whatever its format.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "testing/archive_builder.h"

namespace zoma {
namespace {

using testing::ArchiveFormat;
using testing::ArchiveSpec;
using testing::buildArchive;
using testing::directoryEntry;
using testing::fileEntry;

// Keeps what a reading hands over, in order, one line per entry.
class Recorder : public ArchiveSink {
 public:
  // Reports success and leaves the reason string alone, as file() does, so a refusal seen in a
  // test comes from the reader and not from the sink.
  bool directory(const std::string& path, std::string&) override {
    seen += "dir " + path + "\n";
    return true;
  }
  bool file(const std::string& path, std::string_view bytes, Permissions permissions, std::string&) override {
    // The width of three makes 0644 print as "644" and pads a small mode with zeros; the eight
    // bytes hold up to seven octal digits and the terminating null.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(permissions));
    // The bytes go in raw and a newline follows, so a file that itself ends in a newline leaves an
    // empty line: "MKDIR\nNEW\n" is recorded with two newlines at its end.
    seen += "file " + path + " " + mode + " " + std::string(bytes) + "\n";
    return true;
  }
  // Checks each report as it arrives: some progress was made, and no more than the total. lastDone
  // stays 0 if no report came, which is how a test tells that the reader called this at all.
  void progress(std::uint64_t done, std::uint64_t total) override {
    EXPECT_LE(done, total);
    EXPECT_GT(done, 0u);
    lastDone = done;
  }
  std::string seen;
  std::uint64_t lastDone = 0;
};

// One entry of each kind that could be read wrongly: a directory, a file inside it, a long file,
// an executable, a name outside ASCII and an empty file. The sizes add up to 10 + 3000 + 2 + 1 + 0
// = 3013 bytes, which the listing test relies on. The literal is split after \x9C because the b
// that follows is a hexadecimal digit and would be taken into the escape.
std::vector<ArchiveSpec> anUpdate() {
  return {directoryEntry("new/"),
          fileEntry("Update70.zom", "MKDIR\nNEW\n"),
          fileEntry("new/Tune.sid", std::string(3000, 't')),
          fileEntry("zoma-update", "#!", 0755),
          fileEntry("\xC3\x9C" "bung.sid", "u"),
          fileEntry("empty.txt", "")};
}

TEST(ArchiveReaderTest, EveryFormatGivesTheEntriesInOrderWithTheirBytes) {
  const std::string directory = "dir new\n";
  const std::string files =
      "file Update70.zom 644 MKDIR\nNEW\n\n"
      "file new/Tune.sid 644 " + std::string(3000, 't') + "\n"
      "file zoma-update 755 #!\n"
      "file \xC3\x9C" "bung.sid 644 u\n"
      "file empty.txt 644 \n";
  // The files only, each as path, whether it is a directory, and unpacked size. The directory is
  // added inside the loop, since its place depends on the format.
  std::vector<ArchiveItem> items = {{"Update70.zom", false, 10}, {"new/Tune.sid", false, 3000},
                                    {"zoma-update", false, 2},   {"\xC3\x9C" "bung.sid", false, 1},
                                    {"empty.txt", false, 0}};
  for (ArchiveFormat format : {ArchiveFormat::kZip, ArchiveFormat::kTarGz, ArchiveFormat::kSevenZip}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::string bytes = buildArchive(format, anUpdate());
    // A 7z keeps its directories after its files.
    bool sevenZip = format == ArchiveFormat::kSevenZip;
    std::vector<ArchiveItem> inOrder = items;
    // The stored name "new/" is listed as "new": the flag, not a trailing slash, marks a
    // directory, and its size counts as 0.
    inOrder.insert(sevenZip ? inOrder.end() : inOrder.begin(), {"new", true, 0});
    std::string expected = sevenZip ? files + directory : directory + files;
    Recorder recorder;
    ArchiveListing listing;
    std::string why;
    ASSERT_TRUE(readArchiveBytes(bytes, &recorder, listing, why)) << why;
    EXPECT_EQ(recorder.seen, expected);
    EXPECT_GT(recorder.lastDone, 0u);
    EXPECT_EQ(listing.items, inOrder);
    // The sum of the file sizes in anUpdate(); the directory adds nothing.
    EXPECT_EQ(listing.unpackedBytes, 3013u);
    EXPECT_EQ(listing.archiveBytes, bytes.size());
    // Without a sink the same listing.
    ArchiveListing alone;
    ASSERT_TRUE(readArchiveBytes(bytes, nullptr, alone, why)) << why;
    EXPECT_EQ(alone.items, inOrder);
  }
}

// Refusals that depend on a single entry's name or type. Links are tried in zip and tar, while
// hard links, pipes and devices are built as tar entries only. No sink is given, so the refusal
// has to come from the reader's own checks.
TEST(ArchiveReaderTest, HostileEntriesAreRefusedWithTheirReason) {
  struct Case {
    ArchiveFormat format;
    std::vector<ArchiveSpec> entries;
    std::string why;
  } cases[] = {
      {ArchiveFormat::kZip, {fileEntry("/etc/cron.d/x", "x")}, "entry ``/etc/cron.d/x'' has an absolute path"},
      {ArchiveFormat::kZip, {fileEntry("../../.profile", "x")},
       "entry ``../../.profile'' climbs out of the update directory"},
      {ArchiveFormat::kTarGz, {fileEntry("a/../../x", "x")}, "entry ``a/../../x'' climbs out of the update directory"},
      {ArchiveFormat::kZip, {{"link", "", ArchiveSpec::kSymlink, "/etc/passwd", 0777}}, "entry ``link'' is a symbolic link"},
      {ArchiveFormat::kTarGz, {{"link", "", ArchiveSpec::kSymlink, "../..", 0777}}, "entry ``link'' is a symbolic link"},
      {ArchiveFormat::kTarGz, {fileEntry("a", "x"), {"b", "", ArchiveSpec::kHardlink, "a", 0644}},
       "entry ``b'' is a hard link"},
      {ArchiveFormat::kTarGz, {{"pipe", "", ArchiveSpec::kFifo, "", 0644}},
       "entry ``pipe'' is neither a regular file nor a directory"},
      {ArchiveFormat::kTarGz, {{"null", "", ArchiveSpec::kCharDevice, "", 0644}},
       "entry ``null'' is neither a regular file nor a directory"},
  };
  // The reason is compared whole, so a case fails if the entry is refused for something else, such
  // as the file "a" being blamed in place of the hard link "b" that follows it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ArchiveListing listing;
    std::string why;
    EXPECT_FALSE(readArchiveBytes(buildArchive(c.format, c.entries), nullptr, listing, why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(ArchiveReaderTest, EncryptedEntriesAreRefused) {
  // The third argument has the builder encrypt the entries. The reader is given no password and
  // must name the first entry it meets.
  std::string bytes = buildArchive(ArchiveFormat::kZip, {fileEntry("Update70.zom", "MKDIR\n")}, "secret");
  ArchiveListing listing;
  std::string why;
  EXPECT_FALSE(readArchiveBytes(bytes, nullptr, listing, why));
  EXPECT_EQ(why, "entry ``Update70.zom'' is encrypted");
}

TEST(ArchiveReaderTest, AZipWithABadChecksumIsRefused) {
  // Stored entries are not compressed, so the tune's bytes stand in the archive as they are and
  // can be found and altered in place.
  std::string bytes = buildArchive(ArchiveFormat::kZipStored, {fileEntry("Update70.zom", "MKDIR\n"),
                                                               fileEntry("a.sid", "PSID-and-some-tune-bytes")});
  std::size_t data = bytes.find("PSID-and");
  // Without this stop, a failed search would let data + 2 wrap round to 1 and damage the archive's
  // header, testing something else.
  ASSERT_NE(data, std::string::npos);
  bytes[data + 2] ^= 0x20;
  ArchiveListing listing;
  std::string why;
  EXPECT_FALSE(readArchiveBytes(bytes, nullptr, listing, why));
  EXPECT_EQ(why, "entry ``a.sid'' is damaged or cut short");
}

// Tries each length from 0 up to one byte less than the whole; the whole archive is left out
// because it reads well. Even the loss of the last byte must be noticed, in each of the three
// formats.
TEST(ArchiveReaderTest, EveryArchiveCutShortIsRefusedAndNoneCrashes) {
  for (ArchiveFormat format : {ArchiveFormat::kZip, ArchiveFormat::kTarGz, ArchiveFormat::kSevenZip}) {
    std::string bytes = buildArchive(format, anUpdate());
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " cut to " + std::to_string(length));
      ArchiveListing listing;
      std::string why;
      EXPECT_FALSE(readArchiveBytes(bytes.substr(0, length), nullptr, listing, why));
      // The wording depends on where the cut falls, so only the presence of a reason is checked.
      EXPECT_FALSE(why.empty());
    }
  }
}

// Some bytes, such as a time stamp, can change without making an archive unreadable, so both
// outcomes are allowed. What must hold is that a refusal carries a reason and that an accepted
// archive lists only names that pass the entry name check.
TEST(ArchiveReaderTest, ASingleWrongByteAnywhereIsReadSafelyOrRefused) {
  for (ArchiveFormat format : {ArchiveFormat::kZip, ArchiveFormat::kTarGz, ArchiveFormat::kSevenZip}) {
    std::string bytes = buildArchive(format, anUpdate());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string damaged = bytes;
      // The mask is not zero, so the byte really changes at each position. The cast is needed
      // because the exclusive or works on int.
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      ArchiveListing listing;
      std::string why;
      if (!readArchiveBytes(damaged, nullptr, listing, why)) {
        EXPECT_FALSE(why.empty());
        continue;
      }
      // Cleaning a listed path again must give the same path. A name that the damage turned into
      // "a//b" or "../b" therefore fails here if it got into the listing uncleaned.
      for (const ArchiveItem& item : listing.items) {
        std::string clean, problem;
        EXPECT_TRUE(entryPath(item.path, clean, problem) && clean == item.path) << at << ": " << item.path;
      }
    }
  }
}

// The reader has to count unpacked bytes as it goes and stop at the limit; finding out after
// unpacking would already have cost the space.
TEST(ArchiveReaderTest, AnArchiveThatUnpacksFarBeyondItsSizeIsRefusedEarly) {
  std::string bytes = buildArchive(ArchiveFormat::kZip, {fileEntry("Update70.zom", "MKDIR\n"),
                                                         fileEntry("zeros", std::string(8u << 20, '\0'))});
  // Makes sure the case tests the limit: the allowance is the archive's size times the factor,
  // plus a fixed slack, and it must lie below the 8 MiB (8388608 bytes) of zeros. If compression
  // or the constants change so that it does not, the test stops here.
  ASSERT_LT(bytes.size() * kExpansionLimit + kExpansionSlack, 8u << 20);
  Recorder recorder;
  ArchiveListing listing;
  std::string why;
  EXPECT_FALSE(readArchiveBytes(bytes, &recorder, listing, why));
  EXPECT_EQ(why, "it unpacks to more than 64 times its own size, which no update does");
  // The small script came before the limit was passed and was handed over; the large file was not.
  // A sink may thus have received entries from an archive that is refused later.
  EXPECT_EQ(recorder.seen, "file Update70.zom 644 MKDIR\n\n");
}

TEST(ArchiveReaderTest, MoreEntriesThanAnyUpdateHoldsAreRefused) {
  std::vector<ArchiveSpec> entries;
  // The <= is meant: it makes kMostEntries + 1 directories, one more than is allowed.
  for (std::size_t i = 0; i <= kMostEntries; ++i) entries.push_back(directoryEntry("d" + std::to_string(i) + "/"));
  std::string bytes = buildArchive(ArchiveFormat::kZip, entries);
  ArchiveListing listing;
  std::string why;
  EXPECT_FALSE(readArchiveBytes(bytes, nullptr, listing, why));
  EXPECT_EQ(why, "it holds more than 100000 entries");
  // The listing stops at the limit, so the entry that goes beyond it is not added even though the
  // reading fails.
  EXPECT_EQ(listing.items.size(), kMostEntries);
  // One entry fewer is exactly the limit, which must still be accepted.
  entries.pop_back();
  EXPECT_TRUE(readArchiveBytes(buildArchive(ArchiveFormat::kZip, entries), nullptr, listing, why)) << why;
}

TEST(ArchiveReaderTest, WhatIsNoArchiveIsRefused) {
  // No bytes at all, plain text, and the four-byte signature of a zip's end record with nothing
  // behind it. They share one general reason, since there is no entry to name.
  for (const std::string& bytes : {std::string(), std::string("MKDIR\nNEW\n"), std::string("PK\x05\x06", 4)}) {
    ArchiveListing listing;
    std::string why;
    EXPECT_FALSE(readArchiveBytes(bytes, nullptr, listing, why));
    EXPECT_EQ(why, "it is not an archive the tool can read, or it is damaged or cut short");
  }
  // Blocks of zeros are the end of a tar: an empty archive, which holds no update.
  ArchiveListing listing;
  std::string why;
  // 4096 bytes are eight tar blocks of 512. Reading succeeds with no items, so it is left to the
  // layout check to turn such an archive away.
  EXPECT_TRUE(readArchiveBytes(std::string(4096, '\0'), nullptr, listing, why)) << why;
  EXPECT_TRUE(listing.items.empty());
  // Here the reason includes the system's own error text. The root directory below exists, so it
  // has to be told apart by its kind and not by a failed open.
  EXPECT_FALSE(readArchiveFile("/nonexistent/u.zip", nullptr, listing, why));
  EXPECT_EQ(why, "it cannot be opened: No such file or directory");
  EXPECT_FALSE(readArchiveFile("/", nullptr, listing, why));
  EXPECT_EQ(why, "it is not a regular file");
}

}  // namespace
}  // namespace zoma
