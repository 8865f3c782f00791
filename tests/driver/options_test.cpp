// The command line: what is accepted, and the exact message for what is not.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zoma/version.h"

namespace zoma {
namespace {

struct Parsed {
  bool ok;
  Options options;
  std::string error;
};

// Builds an argv as main gets it, program name first and a null pointer last. The strings it
// points into die when this returns, so nothing the caller reads in Parsed may still point into
// them.
Parsed parse(std::vector<std::string> arguments) {
  // Inserted before the pointers are taken below: a later insertion could move the strings and
  // leave argv dangling.
  arguments.insert(arguments.begin(), "zoma-update");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.ok = parseOptions(static_cast<int>(arguments.size()), argv.data(), "zoma-update", parsed.options,
                           parsed.error);
  return parsed;
}

// Options add up and do not cut one another short: -nV sets both fields, and -n before --help
// still counts as a dry run. Repeating an option changes nothing, and a lone -- is accepted
// without operands.
TEST(OptionsTest, AcceptedCommandLinesSetTheirFields) {
  struct Case {
    std::vector<std::string> arguments;
    bool help, version, dryRun;
  } cases[] = {
      {{}, false, false, false},
      {{"-h"}, true, false, false},
      {{"--help"}, true, false, false},
      {{"-V"}, false, true, false},
      {{"--version"}, false, true, false},
      {{"-n"}, false, false, true},
      {{"--dry-run"}, false, false, true},
      {{"-nV"}, false, true, true},
      {{"-n", "--help"}, true, false, true},
      {{"--dry-run", "--dry-run"}, false, false, true},
      {{"-n", "--"}, false, false, true},
      {{"--"}, false, false, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    Parsed parsed = parse(c.arguments);
    // A refusal ends the whole test here, since the fields of a refused command line mean nothing.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.help, c.help);
    EXPECT_EQ(parsed.options.version, c.version);
    EXPECT_EQ(parsed.options.dryRun, c.dryRun);
  }
}

// Long options must be spelt in full and in lower case, so --he and --HELP are unknown. In a
// cluster only the bad letter is named: -nx is reported as -x. A value that is absent and one that
// is empty get the same message, and -C is reported by its long name. An operand is judged by its
// ending, and .zip alone, with no name before it, is refused.
TEST(OptionsTest, RefusedArgumentsGetOneLineNamingThem) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--dryrun"}, "zoma-update: unknown option '--dryrun'; try 'zoma-update --help'"},
      {{"-x"}, "zoma-update: unknown option '-x'; try 'zoma-update --help'"},
      {{"-nx"}, "zoma-update: unknown option '-x'; try 'zoma-update --help'"},
      {{"--undo", "-n"}, "zoma-update: options '--undo' and '--dry-run' cannot be combined; try 'zoma-update --help'"},
      {{"-u"}, "zoma-update: unknown option '-u'; try 'zoma-update --help'"},
      {{"--HELP"}, "zoma-update: unknown option '--HELP'; try 'zoma-update --help'"},
      {{"--he"}, "zoma-update: unknown option '--he'; try 'zoma-update --help'"},
      {{"--help=yes"}, "zoma-update: option '--help' takes no value; try 'zoma-update --help'"},
      {{"--dry-run="}, "zoma-update: option '--dry-run' takes no value; try 'zoma-update --help'"},
      {{"--=x"}, "zoma-update: unknown option '--=x'; try 'zoma-update --help'"},
      {{"Update05.zom"},
       "zoma-update: unexpected argument 'Update05.zom' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      {{"-"}, "zoma-update: unexpected argument '-' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      {{""}, "zoma-update: unexpected argument '' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      {{"--", "-n"}, "zoma-update: unexpected argument '-n' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      // The first argument not understood is named, even after --help.
      {{"--help", "x", "--bad"},
       "zoma-update: unexpected argument 'x' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      {{"-C"}, "zoma-update: option '--collection' needs a value; try 'zoma-update --help'"},
      {{"u.zip", "--collection"}, "zoma-update: option '--collection' needs a value; try 'zoma-update --help'"},
      {{"--collection=", "u.zip"}, "zoma-update: option '--collection' needs a value; try 'zoma-update --help'"},
      {{"-C", "/c"}, "zoma-update: option '--collection' goes with archives to apply; try 'zoma-update --help'"},
      {{"--undo", "u.zip"}, "zoma-update: option '--undo' takes no archives; try 'zoma-update --help'"},
      {{"u.zip", "update.zip.part"},
       "zoma-update: unexpected argument 'update.zip.part' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, "
       ".tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      {{".zip"},
       "zoma-update: unexpected argument '.zip' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, "
       ".tar.gz, .tar.bz2, .tar.xz or .tar.zst); try 'zoma-update --help'"},
      // Control bytes never break the line or reach the terminal.
      {{"--a\nb\x1b"}, "zoma-update: unknown option '--a\\x0Ab\\x1B'; try 'zoma-update --help'"},
      {{"-\t"}, "zoma-update: unknown option '-\\x09'; try 'zoma-update --help'"},
  };
  for (const Case& c : cases) {
    // The expected message serves as the trace: unlike the arguments, it holds no raw control
    // bytes.
    SCOPED_TRACE(c.error);
    Parsed parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    // The message carries no newline of its own; the run ends the line when it writes it, as the
    // driver's test expects.
    EXPECT_EQ(parsed.error, c.error);
  }
}

// The endings match in any letter case, and options may stand between archives. The option for the
// collection takes the next argument whole, even one that looks like an option: in --collection -n
// the directory is named -n and dryRun stays false. Given twice, the last one counts. After -- a
// name may begin with a dash.
TEST(OptionsTest, OperandsAreArchivesInOrderAndTheCollectionIsTakenInEveryForm) {
  struct Case {
    std::vector<std::string> arguments;
    std::string collection;
    std::vector<std::string> archives;
    bool dryRun;
  } cases[] = {
      {{"Update70.zip"}, "", {"Update70.zip"}, false},
      {{"b.ZIP", "a.7z", "c.lha", "d.LZH", "e.rar"}, "", {"b.ZIP", "a.7z", "c.lha", "d.LZH", "e.rar"}, false},
      {{"f.tar", "g.tgz", "h.tar.gz", "i.Tar.Bz2", "j.tar.xz", "k.tar.zst"},
       "",
       {"f.tar", "g.tgz", "h.tar.gz", "i.Tar.Bz2", "j.tar.xz", "k.tar.zst"},
       false},
      {{"-C", "/c", "u.zip"}, "/c", {"u.zip"}, false},
      {{"-C/c", "u.zip"}, "/c", {"u.zip"}, false},
      {{"-nC", "/c", "u.zip"}, "/c", {"u.zip"}, true},
      {{"-nC/c", "u.zip"}, "/c", {"u.zip"}, true},
      {{"--collection", "/c", "u.zip"}, "/c", {"u.zip"}, false},
      {{"--collection=/c", "u.zip"}, "/c", {"u.zip"}, false},
      {{"u.zip", "--collection", "-n"}, "-n", {"u.zip"}, false},
      {{"-C", "/a", "-C", "/b", "u.zip"}, "/b", {"u.zip"}, false},
      {{"--", "-odd.zip"}, "", {"-odd.zip"}, false},
      {{"x.zip", "--dry-run", "y.zip"}, "", {"x.zip", "y.zip"}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    Parsed parsed = parse(c.arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.collection, c.collection);
    EXPECT_EQ(parsed.options.archives, c.archives);
    EXPECT_EQ(parsed.options.dryRun, c.dryRun);
    EXPECT_FALSE(parsed.options.undo);
  }
}

TEST(OptionsTest, HelpNamesEveryOptionTheExitStatusesAndTheManual) {
  std::string help = usageText("zoma-update");
  // rfind with position 0 can match only at the very start, so this asks whether the help begins
  // with these two lines.
  EXPECT_EQ(help.rfind("Usage: zoma-update [OPTION]...\n  or:  zoma-update [OPTION]... ARCHIVE...\n", 0), 0u)
      << help;
  // The exit statuses are looked for with the line break and indent before them, so that a digit
  // elsewhere in the text does not count.
  for (const char* part : {"-n, --dry-run", "-h, --help", "-V, --version", "-C, --collection DIR", "\n  0 ", "\n  2 ", "\n  255 ",
                           "Full documentation: man zoma-update\n", "update directory"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  // The loop below measures only lines that end in a newline; a last line without one would go
  // unmeasured.
  EXPECT_EQ(help.back(), '\n');
  // Fits an 80-column terminal.
  for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
}

TEST(OptionsTest, VersionComesFromTheBuild) {
  std::string version = versionText("zoma-update");
  // Only the first line is compared. If the text had no newline, find would give npos and substr
  // the whole text.
  EXPECT_EQ(version.substr(0, version.find('\n')), std::string("zoma-update ") + kToolVersion);
  // With an empty version the check above would still pass, so it is ruled out separately.
  EXPECT_NE(std::string(kToolVersion), "");
}

}  // namespace
}  // namespace zoma
