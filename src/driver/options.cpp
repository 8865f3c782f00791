/*
 * Turns the command line into an Options value, or into a single line of error text. takeOptions
 * drives it: parseOptions walks the arguments in order, hands options to takeLong or takeShort and
 * collects the rest as archives, then checks the combinations. Both option readers look names up
 * in one table and share takeValue, which may consume the following argument by moving the common
 * position on. The parsing steps print nothing: they return false with the error text filled in,
 * and takeOptions writes it out. Options is filled as the reading goes, so after a failure it may
 * hold part of the line.
 */
#include "driver/options.h"

#include <cstdio>
#include <cstring>

#include "fs/path/path_text.h"
#include "platform/process_info.h"
#include "run/dialogue.h"
#include "zoma/version.h"

namespace zoma {
namespace {

// In each row exactly one of the two member pointers is set. The readers test value first and
// otherwise write through field, so a row with neither would dereference a null member pointer.
struct OptionName {
  char shortName;
  const char* longName;
  bool Options::*field;         // an option without a value sets it
  std::string Options::*value;  // an option with a value stores it
};

constexpr OptionName kOptionNames[] = {
    {'h', "help", &Options::help, nullptr},
    {'V', "version", &Options::version, nullptr},
    {'n', "dry-run", &Options::dryRun, nullptr},
    {'\0', "undo", &Options::undo, nullptr},  // long only: taking an update back is never typed by accident
    {'C', "collection", nullptr, &Options::collection},
};

// Endings are written in lower case because isArchiveName lowers only the operand. A compressed
// tar needs its full ending here: "a.tar.gz" matches, "a.gz" does not.
constexpr const char* kArchiveEndings[] = {".zip", ".7z",      ".lha",     ".lzh",    ".rar",    ".tar",
                                           ".tgz", ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};

// The argument as it may appear in a one-line message: control bytes, which
// could end the line or move the cursor, are shown as \xNN.
std::string shown(const char* argument) {
  std::string out;
  for (const char* c = argument; *c != '\0'; ++c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // escaped too; as it is, a UTF-8 name passes through unchanged.
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += *c;
      continue;
    }
    // An escape takes four characters and the terminator: a newline becomes \x0A.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

// The result is false in every case, so a caller can set the error and fail in one return
// statement.
bool refuse(std::string& error, const char* programName, const std::string& what) {
  error = std::string(programName) + ": " + what + "; try '" + programName + " --help'";
  return false;
}

// Where the value of an option comes from: attached to it, or the next argument.
struct Arguments {
  int count;
  char* const* values;
  // Shared by parseOptions and takeValue: a value taken from here is stepped over, so the main
  // loop does not read it again as an operand.
  int next;  // the argument after the one being read
};

// An attached value wins, even an empty one: "--collection=" is refused and does not fall back to
// the next argument. A separate value is taken whatever it looks like, so "-C -n" stores "-n".
// Given twice, the option keeps the later value.
bool takeValue(const OptionName& option, const char* attached, Arguments& arguments, const char* programName,
               Options& options, std::string& error) {
  const char* value = attached;
  if (value == nullptr && arguments.next < arguments.count && arguments.values[arguments.next] != nullptr)
    value = arguments.values[arguments.next++];
  if (value == nullptr || *value == '\0')
    return refuse(error, programName, "option '--" + std::string(option.longName) + "' needs a value");
  options.*option.value = value;
  return true;
}

// Splits at the first '=', so "--collection=/a=b" gives the name "collection" and the value
// "/a=b".
bool takeLong(const char* argument, Arguments& arguments, const char* programName, Options& options,
              std::string& error) {
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  std::size_t length = equals == nullptr ? std::strlen(name) : static_cast<std::size_t>(equals - name);
  for (const OptionName& option : kOptionNames) {
    // The lengths must agree as well: strncmp over the typed length alone would accept "--un" for
    // "undo".
    if (std::strlen(option.longName) != length || std::strncmp(option.longName, name, length) != 0) continue;
    if (option.value != nullptr)
      return takeValue(option, equals == nullptr ? nullptr : equals + 1, arguments, programName, options, error);
    if (equals != nullptr)
      return refuse(error, programName, "option '--" + std::string(option.longName) + "' takes no value");
    options.*option.field = true;
    return true;
  }
  return refuse(error, programName, "unknown option '" + shown(argument) + "'");
}

// Letters may be run together: "-nC/tunes" sets dryRun, then stores "/tunes" as the collection. An
// option with a value ends the cluster, since the rest of the argument is its value: "-Cn" stores
// "n".
bool takeShort(const char* argument, Arguments& arguments, const char* programName, Options& options,
               std::string& error) {
  for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
    const OptionName* found = nullptr;
    for (const OptionName& option : kOptionNames) {
      // A long-only option's '\0' can't match here, because the outer loop ends at that character.
      if (option.shortName == *letter) found = &option;
    }
    if (found == nullptr) {
      char single[2] = {*letter, '\0'};
      return refuse(error, programName, "unknown option '-" + shown(single) + "'");
    }
    if (found->value != nullptr)
      return takeValue(*found, letter[1] == '\0' ? nullptr : letter + 1, arguments, programName, options, error);
    options.*found->field = true;
  }
  return true;
}

// The combinations that make no sense, once the whole line is read.
bool checkCombinations(const char* programName, const Options& options, std::string& error) {
  if (options.undo && options.dryRun)
    return refuse(error, programName, "options '--undo' and '--dry-run' cannot be combined");
  if (options.undo && !options.archives.empty())
    return refuse(error, programName, "option '--undo' takes no archives");
  // Empty can stand for "not given" because takeValue refuses empty values.
  if (!options.collection.empty() && options.archives.empty())
    return refuse(error, programName, "option '--collection' goes with archives to apply");
  return true;
}

}  // namespace

// Looks at the name only, not at the file. At least one character must precede the ending, so
// ".zip" alone is no archive.
bool isArchiveName(const std::string& operand) {
  for (const char* ending : kArchiveEndings) {
    std::size_t length = std::strlen(ending);
    if (operand.size() <= length) continue;
    bool matches = true;
    for (std::size_t i = 0; i < length && matches; ++i) {
      char c = operand[operand.size() - length + i];
      // Folds ASCII letters by hand, independent of the locale: "Update70.ZIP" matches ".zip".
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      matches = c == ending[i];
    }
    if (matches) return true;
  }
  return false;
}

bool parseOptions(int argc, char* const* argv, const char* programName, Options& options,
                  std::string& error) {
  bool optionsEnded = false;
  Arguments arguments = {argc, argv, 1};
  while (arguments.next < argc && argv[arguments.next] != nullptr) {
    const char* argument = argv[arguments.next++];
    // A lone "-" counts as an operand, and is then refused for lacking an archive ending.
    bool isOption = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
    if (isOption && std::strcmp(argument, "--") == 0) {
      // From here on a leading '-' has no meaning, so "-- -old.zip" names an archive.
      optionsEnded = true;
      continue;
    }
    if (!isOption) {
      if (!isArchiveName(argument))
        return refuse(error, programName,
                      "unexpected argument '" + shown(argument) +
                          "' (not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, "
                          ".tar.xz or .tar.zst)");
      // Archives keep the order of the command line, and options may stand between them.
      options.archives.push_back(argument);
      continue;
    }
    bool taken = argument[1] == '-' ? takeLong(argument, arguments, programName, options, error)
                                    : takeShort(argument, arguments, programName, options, error);
    if (!taken) return false;
  }
  return checkCombinations(programName, options, error);
}

// The option list is plain text, separate from kOptionNames: a change to the table has to be
// repeated here.
std::string usageText(const char* programName) {
  std::string name = programName;
  return "Usage: " + name + " [OPTION]...\n"
         "  or:  " + name + " [OPTION]... ARCHIVE...\n"
         "Brings a local copy of the ZOMA collection of Commodore 64 tunes to its next\n"
         "release: executes the update script (UpdateNN.zom) of an update archive\n"
         "unpacked into the collection's main directory. Run it from inside that\n"
         "update directory; it asks before it changes anything:\n"
         "\n"
         "  cd /path/to/Tunebank/update && " + name + "\n"
         "\n"
         "Given the update archives themselves (zip; 7z, lha, rar and tar.gz too), it\n"
         "unpacks each into the update directory and runs its update there, as if it\n"
         "had been unpacked by hand, the next one only after the one before succeeded.\n"
         "Run it anywhere inside the collection, or name the collection:\n"
         "\n"
         "  " + name + " -C /path/to/Tunebank Update70.zip Update71.zip\n"
         "\n"
         "Options:\n"
         "  -n, --dry-run  preview: the same dialogue and checks, then the whole script\n"
         "                 run in memory; shows every record the update would write to\n"
         "                 its error file, what it would change and the exit status it\n"
         "                 would end with. Nothing on disk is created, changed or removed.\n"
         "      --undo     take the last update back: every file, directory and the\n"
         "                 script as they were before it (also after an interrupted\n"
         "                 run); asks first. Run it from the update directory or from\n"
         "                 the collection's main directory.\n"
         "  -C, --collection DIR\n"
         "                 with archives: the collection's main directory; without it,\n"
         "                 the nearest directory from here up that holds both\n"
         "                 DOCUMENTS/zo_sids.txt and Brannock_Ivo (the marker\n"
         "                 directory every collection has)\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0    the update ran without errors, a prompt was declined, or a preview\n"
         "       (--dry-run) ran to its end, whatever the update would end with\n"
         "  1    --undo found no update to take back\n"
         "  2    an option or argument was not understood; nothing was done\n"
         "  255  an error stopped the tool before the script ran, or the update\n"
         "       counted errors (see the error file ErrorsNN.zom)\n"
         "With archives, the status of the first run that did not succeed, or 0.\n"
         "\n"
         "Full documentation: man zoma-update\n";
}

std::string versionText(const char* programName) {
  return std::string(programName) + " " + kToolVersion +
         "\nCopyright (C) 2026 The ZOMA Update Tool developers.\n"
         "Released under the MIT licence; it comes without any warranty.\n";
}

Outcome takeOptions(int argc, char** argv, Options& options) {
  std::string startName = argc > 0 && argv[0] != nullptr ? programNameOf(argv[0]) : std::string();
  // May point into startName, which therefore has to live as long as programName is used.
  const char* programName = startName.empty() ? "zoma-update" : startName.c_str();
  std::string error;
  if (!parseOptions(argc, argv, programName, options, error)) {
    sayLine(stderr, error.c_str());
    return Outcome::stop(kExitUsage);
  }
  if (!options.help && !options.version) return Outcome::goOn();
  // Help wins when both are given. Either is reached only after the whole line parsed, so "--help
  // --undo --dry-run" is still refused.
  std::string text = options.help ? usageText(programName) : versionText(programName);
  say(stdout, text.c_str());
  // A full disk or a closed pipe must not pass for a shown page.
  return Outcome::stop(std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitSuccess : kExitFailure);
}

}  // namespace zoma
