// The archive mode's refusals end to end: every hostile or unfit archive, a
// collection that cannot be found or has no room, each refused with its
// reason before anything in the collection changes; and a preview that
// changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/background_run.h"
#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/mounted_image.h"
#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

// By default three prompts are answered with yes. A run that should have been refused then goes on
// past its prompts and shows itself by what it changes, instead of stopping for want of input.
ToolResult runWith(const std::string& workDir, const std::vector<std::string>& arguments,
                   const std::string& input = "y\ny\ny\n") {
  ToolRunOptions options;
  options.arguments = arguments;
  return runTool(workDir, input, options);
}

// A valid script that makes one directory. In most of the refused archives it stands beside the
// entry at fault, so that the refusal cannot be put down to a missing script.
const ArchiveSpec kScript = fileEntry("Update05.zom", "MKDIR\nMUSICIANS/NEW\n");

// A zip ends in a record of at least 22 bytes through which its entries are found, so the loss of
// 30 bytes takes that record away. The input must be at least 30 bytes long: for less the
// subtraction wraps round and the whole string comes back.
std::string cutShort(std::string bytes) { return bytes.substr(0, bytes.size() - 30); }

// Flips the lowest bit of the byte after the P, so PSID becomes PRID while the checksum kept in
// the archive stays as it was. The archive must store its entries uncompressed, or the text is not
// found and the bytes come back unaltered; the case would then fail, as nothing is damaged.
std::string withBadChecksum(std::string bytes) {
  std::size_t at = bytes.find("PSID-data");
  if (at != std::string::npos) bytes[at + 1] ^= 0x01;
  return bytes;
}

// Each archive has one fault, and the message must name it. Names are compared without regard to
// letter case: Tune.sid clashes with TUNE.sid, update04.ZOM counts as an update script, and the
// file Docs stands in the way of the directory docs. Where the fault touches all entries, as with
// the password, the first one is named. The 16 MiB of zeros shrink far beyond the limit of 64 to
// 1.
TEST(ArchiveRefusalTest, EveryHostileOrUnfitArchiveIsRefusedWithNothingChanged) {
  struct Case {
    std::string name;   // of the archive file
    std::string bytes;  // the archive
    // The middle of the message only: the check puts the archive's path before it, and the full
    // stop and the line about nothing changed after it.
    std::string why;
    std::vector<std::pair<std::string, std::string>> inUpdate = {};  // files already in update/
  } cases[] = {
      {"abs.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("/tmp/zoma-evil", "x")}),
       "entry ``/tmp/zoma-evil'' has an absolute path"},
      {"up.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("../DOCUMENTS/zo_sids.txt", "Release 9.9")}),
       "entry ``../DOCUMENTS/zo_sids.txt'' climbs out of the update directory"},
      {"link.zip", buildArchive(ArchiveFormat::kZip, {kScript, {"docs", "", ArchiveSpec::kSymlink, "..", 0777}}),
       "entry ``docs'' is a symbolic link"},
      {"hard.tar.gz",
       buildArchive(ArchiveFormat::kTarGz, {kScript, {"b.sid", "", ArchiveSpec::kHardlink, "Update05.zom", 0644}}),
       "entry ``b.sid'' is a hard link"},
      {"device.tar.gz", buildArchive(ArchiveFormat::kTarGz, {kScript, {"tty", "", ArchiveSpec::kCharDevice, "", 0644}}),
       "entry ``tty'' is neither a regular file nor a directory"},
      {"pipe.tgz", buildArchive(ArchiveFormat::kTarGz, {kScript, {"fifo", "", ArchiveSpec::kFifo, "", 0644}}),
       "entry ``fifo'' is neither a regular file nor a directory"},
      {"fold.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("Tune.sid", "a"), fileEntry("TUNE.sid", "b")}),
       "entries ``Tune.sid'' and ``TUNE.sid'' differ only in letter case"},
      {"secret.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("a.sid", "a")}, "password"),
       "entry ``Update05.zom'' is encrypted"},
      {"crc.zip",
       withBadChecksum(buildArchive(ArchiveFormat::kZipStored, {kScript, fileEntry("a.sid", "PSID-data-of-a-tune")})),
       "entry ``a.sid'' is damaged or cut short"},
      {"cut.zip", cutShort(buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("a.sid", std::string(5000, 'a'))})),
       "it is not an archive the tool can read, or it is damaged or cut short"},
      {"cut.7z", cutShort(buildArchive(ArchiveFormat::kSevenZip, {kScript, fileEntry("a.sid", "a")})),
       "it is damaged or cut short"},
      {"bomb.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("zeros.sid", std::string(16u << 20, '\0'))}),
       "it unpacks to more than 64 times its own size, which no update does"},
      {"none.zip", buildArchive(ArchiveFormat::kZip, {fileEntry("a.sid", "a"), fileEntry("sub/Update05.zom", "x")}),
       "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''"},
      {"two.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("Update06.zom", "x")}),
       "it holds more than one update script: ``Update05.zom'' and ``Update06.zom''"},
      {"beside.zip", buildArchive(ArchiveFormat::kZip, {fileEntry("update/Update05.zom", "x"), fileEntry("x.sid", "x")}),
       "entry ``x.sid'' lies outside the directory ``update'' that holds the update script"},
      {"other.zip", buildArchive(ArchiveFormat::kZip, {kScript}),
       "the update directory already holds the update script ``update/update04.ZOM'' of another update; finish that "
       "update, or remove its script",
       {{"update04.ZOM", "DELETE\n"}}},
      {"kind.zip", buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("docs/a.txt", "a")}),
       "``update/Docs'' is no directory, and the archive needs one of that name",
       {{"Docs", "a file"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    // The archive lies outside the collection, so it does not show up in the snapshots compared
    // below.
    std::string archive = work / c.name;
    writeFile(archive, c.bytes);
    Collection collection;
    collection.write("MUSICIANS/A/a.sid", "a");
    for (const auto& [name, bytes] : c.inUpdate) collection.write("update/" + name, bytes);
    // Taken after the case's own files are put into update/, which must survive the refusal too.
    auto before = everything(collection.root());
    // Started from a subdirectory, so the collection has to be found upward before the archive can
    // be judged.
    ToolResult result = runWith(collection.path("MUSICIANS"), {archive});
    EXPECT_EQ(result.status, 255);
    // Nothing on standard output: the refusal comes before the opening page and the first prompt.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: Cannot apply ``" + archive + "'': " + c.why + ".\nNothing was changed.\n");
    EXPECT_EQ(everything(collection.root()), before);
  }
}

// The good archive comes first, so a tool that checked each one only at its turn would already
// have made MUSICIANS/NEW when it met the bad one.
TEST(ArchiveRefusalTest, ALaterArchiveOfAChainIsCheckedBeforeTheFirstRuns) {
  TempDir work;
  std::string good = work / "u5.zip", bad = work / "u6.zip";
  writeFile(good, buildArchive(ArchiveFormat::kZip, {kScript}));
  writeFile(bad, buildArchive(ArchiveFormat::kZip, {fileEntry("Update06.zom", "x"), fileEntry("../x", "x")}));
  Collection collection;
  // With no update directory at the start, the comparison at the end also shows that the refused
  // chain did not make one.
  collection.remove("update");
  auto before = everything(collection.root());
  ToolResult result = runWith(collection.root(), {good, bad});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "Error: Cannot apply ``" + bad +
                            "'': entry ``../x'' climbs out of the update directory.\nNothing was changed.\n");
  EXPECT_EQ(everything(collection.root()), before);
}

// Two refusals that differ: a search upward that finds nothing says what it looked for and how to
// name the collection, while a directory named with -C is told what it lacks itself.
TEST(ArchiveRefusalTest, TheCollectionIsFoundUpwardOrNamedAndOtherwiseRefused) {
  TempDir work;
  std::string archive = work / "u5.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, {kScript}));
  Collection collection;
  collection.mkdir("MUSICIANS/A/Ann");
  collection.write("DOCUMENTS/Update04.zom", "; the previous update\n");
  auto before = everything(collection.root());
  std::string noCollection =
      "Error: No ZOMA collection found in ``" + work.path() +
      "'' or above it: no directory there holds both ``DOCUMENTS/zo_sids.txt'' and ``Brannock_Ivo''.\n"
      "Run the tool inside the collection, or name its main directory with --collection DIR.\n";
  // No -C here, so the search starts in the temporary directory and goes up from there.
  ToolResult outside = runWith(work.path(), {archive});
  EXPECT_EQ(outside.status, 255);
  EXPECT_EQ(outside.err, noCollection);
  // The directory is named outright, so there is no search, and the message speaks of that
  // directory alone.
  ToolResult notOne = runWith(work.path(), {"-C", work.path(), archive});
  EXPECT_EQ(notOne.status, 255);
  EXPECT_EQ(notOne.err, "Error: ``" + work.path() +
                            "'' holds no ``DOCUMENTS'' directory: it is not the main directory of a ZOMA "
                            "collection.\nNothing was changed.\n");
  EXPECT_EQ(everything(collection.root()), before);
  // Found from deep inside, or named from outside: the same preview.
  ToolResult inside = runWith(collection.path("MUSICIANS/A/Ann"), {"-n", archive}, "y\n");
  // The long forms of the options are used here and the short -n above; the two outputs must be
  // equal to the byte, so the page may not depend on where the tool was started.
  ToolResult named = runWith(work.path(), {"--dry-run", "--collection", collection.root(), archive}, "y\n");
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(named.out, inside.out);
  EXPECT_NE(inside.out.find("Preview: the update would write no records."), std::string::npos) << inside.out;
  EXPECT_EQ(everything(collection.root()), before);
}

TEST(ArchiveRefusalTest, APreviewWritesNothingAndShowsWhatAPreviewUnpackedByHandShows) {
  TempDir work;
  // The move goes to musicians/new/, in other letter case than the directory made just before it.
  // In a preview that directory is on no disk, so the move has to be judged against what the
  // preview itself holds.
  std::vector<ArchiveSpec> update = {fileEntry("Update05.zom", "MKDIR\nMUSICIANS/NEW\nMOVE\nupdate/a.sid\nmusicians/new/\n"),
                                     fileEntry("a.sid", "a")};
  std::string archive = work / "u5.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, update));
  Collection byHand, previewed;
  byHand.write("update/Update05.zom", update[0].bytes);
  byHand.write("update/a.sid", "a");
  ToolRunOptions preview;
  preview.arguments = {"-n"};
  // The same update laid out by hand gives the expected output; only the parts that rightly differ
  // for an archive are adapted by the helpers below.
  ToolResult wanted = byHand.run("y\n", preview);
  auto before = everything(previewed.root());
  ToolResult got = runWith(previewed.path("DOCUMENTS"), {"-n", archive}, "y\n");
  EXPECT_EQ(got.status, wanted.status);
  EXPECT_EQ(got.out, asArchiveRun(wanted.out, previewed.root(), {archive}));
  EXPECT_EQ(got.err, inFull(wanted.err, previewed.root()));
  EXPECT_EQ(everything(previewed.root()), before);
  // Without an update directory, the usual state, the preview holds one in
  // memory and shows the same; nothing is made on disk.
  previewed.remove("update");
  // Taken again, because the removal of update/ has changed the tree since the first snapshot.
  before = everything(previewed.root());
  got = runWith(previewed.root(), {"-n", archive}, "y\n");
  EXPECT_EQ(got.status, wanted.status);
  EXPECT_EQ(got.out, asArchiveRun(wanted.out, previewed.root(), {archive}));
  EXPECT_EQ(got.err, inFull(wanted.err, previewed.root()));
  EXPECT_EQ(everything(previewed.root()), before);
}

TEST(ArchiveRefusalTest, AMissingUpdateDirectoryIsMadeAndGoesAgainWhenTheFirstPromptIsDeclined) {
  TempDir work;
  std::string archive = work / "u5.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("a.sid", "a")}));
  Collection collection;
  collection.write("DOCUMENTS/Update04.zom", "; the previous update\n");
  collection.mkdir("MUSICIANS");
  collection.remove("update");
  auto before = everything(collection.root());
  // Declining is a choice and not a failure, hence status 0; the update directory made for the
  // archive must be gone again.
  ToolResult declined = runWith(collection.root(), {archive}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(everything(collection.root()), before);
  ToolResult applied = runWith(collection.root(), {archive}, "y\n");
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_TRUE(collection.has("MUSICIANS/NEW"));
  EXPECT_EQ(collection.read("update/a.sid"), "a");
  // The applied script is filed in DOCUMENTS under its own name, byte for byte.
  EXPECT_EQ(collection.read("DOCUMENTS/Update05.zom"), kScript.bytes);
  // The undo takes the directory away with the archive's files.
  ToolResult undone = runWith(collection.root(), {"--undo"}, "y\n");
  EXPECT_EQ(undone.status, 0) << undone.err;
  // Compared with the snapshot from before both runs, so the undo must leave no trace of the
  // applied update, its filed script included.
  EXPECT_EQ(everything(collection.root()), before);
}

// A preview of a chain reports what it previewed, and makes nothing, the
// update directory included.
TEST(ArchiveRefusalTest, APreviewOfAChainSaysWhatWasPreviewed) {
  TempDir work;
  std::string first = work / "u5.zip", second = work / "u6.zip";
  writeFile(first, buildArchive(ArchiveFormat::kZip, {kScript}));
  writeFile(second, buildArchive(ArchiveFormat::kZip, {fileEntry("Update06.zom", "MKDIR\nMUSICIANS/SIX\n")}));
  Collection collection;
  collection.write("DOCUMENTS/Update04.zom", "; the previous update\n");
  collection.mkdir("MUSICIANS");
  collection.remove("update");
  auto before = everything(collection.root());
  // The yes lets the first archive be previewed, the no declines the second. That stops the chain,
  // yet the status is still 0.
  ToolResult declined = runWith(collection.root(), {"-n", first, second}, "y\nn\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.err,
            "\nThe chain of update archives stopped at ``" + second + "'': a prompt was declined.\n"
            "Previewed: ``" + first + "''.\nNot previewed: ``" + second + "''.\n");
  EXPECT_EQ(everything(collection.root()), before);
}

// The tool's own questions name the script by the archive it came in, not by
// a path in update/ that the user never unpacked.
TEST(ArchiveRefusalTest, QuestionsNameTheScriptByItsArchive) {
  TempDir work;
  std::string archive = work / "u5.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, {kScript}));
  Collection collection;
  collection.write("DOCUMENTS/Update04.zom", "; the previous update\n");
  collection.mkdir("MUSICIANS");
  // The first run must succeed, or the second would have nothing to repeat and its question would
  // not come up.
  ASSERT_EQ(runWith(collection.root(), {archive}, "y\n").status, 0);
  // Yes at the first prompt and no at a later one: the warning is shown, and the run ends without
  // repeating the update.
  ToolResult again = runWith(collection.root(), {archive}, "y\nn\n");
  EXPECT_EQ(again.status, 0);
  std::size_t at = again.err.find("Running ");
  // Without this stop, substr would be given npos and throw instead of reporting what was printed.
  ASSERT_NE(at, std::string::npos) << again.err;
  // Compared from here to the end of the output; what stands before it is left open.
  EXPECT_EQ(again.err.substr(at),
            "Running ``Update05.zom'' of ``" + archive + "'' again repeats every item of it:\n"
            "its changes are made once more. To run it again from the start, first take\n"
            "the update back with ``zoma-update --undo''.\n\n");
}

// Ctrl-C at the first prompt ends the process, and with it the chain, as it
// ends a run started by hand there: silently, and with nothing left behind
// (no update directory, no journal).
TEST(ArchiveRefusalTest, CtrlCAtTheFirstPromptLeavesNothingBehind) {
  TempDir work;
  std::string first = work / "u5.zip", second = work / "u6.zip";
  writeFile(first, buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("a.sid", "a")}));
  writeFile(second, buildArchive(ArchiveFormat::kZip, {fileEntry("Update06.zom", "MKDIR\nMUSICIANS/SIX\n")}));
  // One archive alone and a chain of two must end alike; the trace shows which, as 1 or 2.
  for (const std::vector<std::string>& archives : {std::vector<std::string>{first},
                                                   std::vector<std::string>{first, second}}) {
    SCOPED_TRACE(archives.size());
    Collection collection;
    collection.write("DOCUMENTS/Update04.zom", "; the previous update\n");
    collection.mkdir("MUSICIANS");
    collection.remove("update");
    auto before = everything(collection.root());
    ToolRunOptions options;
    options.arguments = archives;
    // A process group of its own, as a shell gives a command: the terminal's
    // Ctrl-C reaches every process in it.
    options.inChild = [] { ::setpgid(0, 0); };
    BackgroundRun run(collection.root(), "", options);
    ASSERT_TRUE(run.ok());
    // The signal may be sent only once the prompt is out. By then the child has its own process
    // group, and the run has got as far as the point that is tested.
    ASSERT_TRUE(run.waitForOutput("Do you wish to continue? (y/n) : ")) << run.out() << run.err();
    // A negative id signals the whole group. The test itself is not in it, since the child moved
    // to a group of its own.
    ASSERT_EQ(::kill(-run.pid(), SIGINT), 0);
    ToolResult ended = run.finish();
    EXPECT_EQ(ended.out, archivePage(collection.root(), archives));
    EXPECT_EQ(ended.err, "");
    // The process must die of the signal, not exit with a status, so that a shell that started it
    // sees the interruption.
    EXPECT_EQ(ended.signal, SIGINT);
    EXPECT_EQ(everything(collection.root()), before);
  }
}

// Run by a user who may not read a directory above the collection (the
// collection inside a 0700 directory of another user's), the search names
// that directory and the permission, not a missing collection.
TEST(ArchiveRefusalTest, ADirectoryClosedToTheUserIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the tool as nobody, which needs root";
  TempDir shared;  // the archive, open to everyone
  ASSERT_EQ(::chmod(shared.path().c_str(), 0755), 0);
  std::string archive = shared / "u5.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, {kScript}));
  // The file's mode is set outright, as the umask could otherwise keep the archive from the other
  // user, and the run would fail for the wrong reason.
  ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  TempDir closed;  // 0700, root's
  // Must stand before the collection, which is then created inside the closed directory; the
  // objects are also destroyed in the reverse order, the collection first.
  ScopedTempBase inClosed(closed.path());
  Collection collection;
  auto before = everything(collection.root());
  ToolRunOptions options;
  options.arguments = {archive};
  options.inChild = [] {
    // The group is changed first, because after setuid the process no longer has the right to do
    // so. _exit leaves the child without running the test program's exit handlers, and its 125
    // cannot be taken for the expected 255.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
  };
  ToolResult result = runTool(collection.updateDir(), "y\n", options);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  // Two directories are named: the one where the search began, and the one above it that stopped
  // the search.
  EXPECT_EQ(result.err, "Error: No ZOMA collection could be looked for in ``" + collection.updateDir() +
                            "'' or above it: ``" + closed.path() + "'' may not be read (permission denied).\n"
                            "Nothing was changed. Run the tool as a user who may read the collection and the "
                            "directories above it.\n");
  EXPECT_EQ(everything(collection.root()), before);
}

TEST(ArchiveRefusalTest, AnArchiveBeyondTheDrivesFreeSpaceIsRefused) {
  MountedImage image(FsType::kFat32, 16);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  TempDir work;  // the archive, outside the image
  // A fixed seed gives the same bytes in each run. Noise hardly compresses, so the archive stays
  // near its unpacked size; zeros would be refused for the 64 to 1 limit before the free space
  // mattered.
  std::mt19937 random(7);
  std::string noise(20u << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::string archive = work / "big.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, {kScript, fileEntry("big.sid", noise)}));
  // From here on temporary directories are made on the image, so the collection is there while the
  // archive stays outside.
  ScopedTempBase onImage(image.path());
  Collection collection;
  auto before = everything(collection.root());
  struct statvfs drive;
  ASSERT_EQ(::statvfs(collection.root().c_str(), &drive), 0);
  // f_bavail counts blocks of f_frsize bytes that an ordinary user may still fill. It is widened
  // before the multiplication, so the product cannot overflow a narrower type.
  std::uint64_t free = static_cast<std::uint64_t>(drive.f_bavail) * drive.f_frsize;
  // The expected figure is larger than the bare contents: 20 bytes of script, 20,971,520 of noise
  // and 8,192 on top make 20,979,732.
  std::uint64_t needed = kScript.bytes.size() + noise.size() + 2 * 4096;
  ToolResult result = runWith(collection.root(), {archive});
  EXPECT_EQ(result.status, 255);
  // The free space was read before the run and is matched exactly, so the tool must not have
  // written to the drive before it measured.
  EXPECT_EQ(result.err, "Error: Cannot apply ``" + archive + "'': it unpacks to " + std::to_string(needed) +
                            " bytes, and the collection's drive has " + std::to_string(free) +
                            " bytes free.\nNothing was changed.\n");
  EXPECT_EQ(everything(collection.root()), before);
}

}  // namespace
}  // namespace zoma::testing
