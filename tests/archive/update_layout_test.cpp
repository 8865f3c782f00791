// Which archives hold an update: the script's name, the layout, and the names
// that would be one on a drive that folds letter case.
#include "archive/update_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoma {
namespace {

// Builds a listing without an archive. A trailing slash marks a directory and is cut off, as
// listings hold paths without it: "new/" becomes "new". Each item gets size 1, since these tests
// look at names and kinds alone. The test for an empty path comes first because back() must not be
// called on an empty string.
ArchiveListing listingOf(const std::vector<std::string>& paths) {
  ArchiveListing listing;
  for (const std::string& path : paths) {
    bool directory = !path.empty() && path.back() == '/';
    listing.items.push_back({directory ? path.substr(0, path.size() - 1) : path, directory, 1});
  }
  return listing;
}

// The number runs from 1 to 1000 and has at least two digits, with a leading zero only below 10:
// 05 and 100 pass, while 1, 001, 00, 0100 and 1001 do not. Letter case is free in the name and the
// ending, but nothing may stand before or after.
TEST(UpdateLayoutTest, ScriptNamesAreThoseTheToolLooksFor) {
  for (const char* name : {"Update01.zom", "update99.ZOM", "UPDATE05.zom", "Update100.zom", "Update1000.zom",
                           "uPdAtE70.ZoM"})
    EXPECT_TRUE(isUpdateScriptName(name)) << name;
  for (const char* name : {"Update1.zom", "Update001.zom", "Update00.zom", "Update0100.zom", "Update1001.zom",
                           "Update9999.zom", "Update10000.zom", "Update.zom", "Update5a.zom", "Update05.zom.txt",
                           "Update05.zo", "Errors05.zom", "xUpdate05.zom", "Update-5.zom", ""})
    EXPECT_FALSE(isUpdateScriptName(name)) << name;
}

// The directories a path passes through count as well, so "A/x.sid" and "a/y.sid" clash as "A" and
// "a" without an entry for either. A directory may be listed twice, or after files inside it; a
// file may not. A difference in case is reported ahead of a difference in kind, as with "x/" and
// "X".
TEST(UpdateLayoutTest, EntriesThatFoldToOneNameOrAreBothKindsAreRefused) {
  struct Case {
    std::vector<std::string> paths;
    std::string why;  // empty: accepted
  } cases[] = {
      {{"Update05.zom", "a/", "a/x.sid", "A.sid", "b/c/d.sid", "b/"}, ""},
      {{"dir/", "dir/", "dir/x"}, ""},
      {{"Foo.sid", "foo.sid"}, "entries ``Foo.sid'' and ``foo.sid'' differ only in letter case"},
      {{"A/x.sid", "a/y.sid"}, "entries ``A'' and ``a'' differ only in letter case"},
      {{"a/", "A/x.sid"}, "entries ``a'' and ``A'' differ only in letter case"},
      {{"x.sid", "x.sid"}, "entry ``x.sid'' appears twice"},
      {{"x", "x/y"}, "entry ``x'' is both a file and a directory"},
      {{"x/y", "x"}, "entry ``x'' is both a file and a directory"},
      {{"x/", "X"}, "entries ``x'' and ``X'' differ only in letter case"},
      {{"\xC3\x9C.sid", "\xC3\xBC.sid"}, ""},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    // Each case here has at least one path, which front() needs.
    SCOPED_TRACE(c.paths.front() + " " + c.why);
    std::string why;
    EXPECT_EQ(checkEntryNames(listingOf(c.paths), why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
}

TEST(UpdateLayoutTest, TheScriptSitsAtTheTopOrInATopUpdateDirectory) {
  struct Case {
    std::vector<std::string> paths;
    std::string top, script, why;
  } cases[] = {
      {{"Readme.1st", "Update70.zom", "new/", "new/a.sid"}, "", "Update70.zom", ""},
      {{"update/", "update/Update70.zom", "update/a.sid", "update/new/b.sid"}, "update", "Update70.zom", ""},
      {{"UPDATE/update70.ZOM", "UPDATE/a.sid"}, "UPDATE", "update70.ZOM", ""},
      // A script deeper down is only a file of the update.
      {{"Update70.zom", "old/Update69.zom", "update/x/Update68.zom"}, "", "Update70.zom", ""},
      {{"a.sid", "x/Update70.zom"}, "", "",
       "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''"},
      {{"Update7.zom"}, "", "", "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''"},
      {{}, "", "", "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''"},
      {{"Update70.zom/"}, "", "",
       "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''"},
      {{"Update70.zom", "Update71.zom"}, "", "",
       "it holds more than one update script: ``Update70.zom'' and ``Update71.zom''"},
      {{"Update70.zom", "update/Update70.zom"}, "", "",
       "it holds more than one update script: ``Update70.zom'' and ``update/Update70.zom''"},
      {{"update/Update70.zom", "Readme.1st"}, "", "",
       "entry ``Readme.1st'' lies outside the directory ``update'' that holds the update script"},
      // The run writes its error file there.
      {{"Update70.zom", "errors70.ZOM"}, "", "", "entry ``errors70.ZOM'' has the name of the update's error file"},
      {{"update/Update100.zom", "update/Errors100.zom"}, "", "",
       "entry ``update/Errors100.zom'' has the name of the update's error file"},
      {{"Update70.zom", "Errors69.zom", "old/Errors70.zom"}, "", "Update70.zom", ""},
  };
  for (const Case& c : cases) {
    // The trace leaves out the paths, because one case has none and front() would be undefined on
    // it.
    SCOPED_TRACE(c.script + c.why);
    UpdateLayout layout;
    std::string why;
    EXPECT_EQ(findLayout(listingOf(c.paths), layout, why), c.why.empty());
    EXPECT_EQ(why, c.why);
    // After a refusal the layout is not looked at; its contents mean something only when
    // findLayout succeeds.
    if (!c.why.empty()) continue;
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.script, c.script);
  }
}

TEST(UpdateLayoutTest, PathsInTheUpdateLoseTheTopDirectory) {
  // An empty top means the script lies at the archive's top, and paths then pass through
  // unchanged. Otherwise the top and its slash are removed, which leaves an empty path for the top
  // directory's own entry: it stands for the update directory itself.
  UpdateLayout atTop{"", "Update70.zom"}, inUpdate{"Update", "Update70.zom"};
  EXPECT_EQ(pathInUpdate(atTop, "new/a.sid"), "new/a.sid");
  EXPECT_EQ(pathInUpdate(inUpdate, "Update/new/a.sid"), "new/a.sid");
  EXPECT_EQ(pathInUpdate(inUpdate, "Update/Update70.zom"), "Update70.zom");
  EXPECT_EQ(pathInUpdate(inUpdate, "Update"), "");
}

}  // namespace
}  // namespace zoma
