#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/dialogue.h"
#include "fs/path_text.h"
#include "zoma/version.h"

namespace zoma {
namespace {

struct OptionName {
  char shortName;
  const char* longName;
  bool Options::*field;
};

constexpr OptionName kOptionNames[] = {
    {'h', "help", &Options::help},
    {'V', "version", &Options::version},
    {'n', "dry-run", &Options::dryRun},
    {'\0', "undo", &Options::undo},  // long only: taking an update back is never typed by accident
};

// The argument as it may appear in a one-line message: control bytes, which
// could end the line or move the cursor, are shown as \xNN.
std::string shown(const char* argument) {
  std::string out;
  for (const char* c = argument; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += *c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

bool refuse(std::string& error, const char* programName, const std::string& what) {
  error = std::string(programName) + ": " + what + "; try '" + programName + " --help'";
  return false;
}

bool takeLong(const char* argument, const char* programName, Options& options, std::string& error) {
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  std::size_t length = equals == nullptr ? std::strlen(name) : static_cast<std::size_t>(equals - name);
  for (const OptionName& option : kOptionNames) {
    if (std::strlen(option.longName) != length || std::strncmp(option.longName, name, length) != 0) continue;
    if (equals != nullptr)
      return refuse(error, programName, "option '--" + std::string(option.longName) + "' takes no value");
    options.*option.field = true;
    return true;
  }
  return refuse(error, programName, "unknown option '" + shown(argument) + "'");
}

bool takeShort(const char* argument, const char* programName, Options& options, std::string& error) {
  for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
    const OptionName* found = nullptr;
    for (const OptionName& option : kOptionNames) {
      if (option.shortName == *letter) found = &option;
    }
    if (found == nullptr) {
      char single[2] = {*letter, '\0'};
      return refuse(error, programName, "unknown option '-" + shown(single) + "'");
    }
    options.*found->field = true;
  }
  return true;
}

}  // namespace

bool parseOptions(int argc, char* const* argv, const char* programName, Options& options,
                  std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* argument = argv[i];
    bool isOption = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
    if (isOption && std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (!isOption)
      return refuse(error, programName, "unexpected argument '" + shown(argument) + "' (the tool takes none)");
    bool taken = argument[1] == '-' ? takeLong(argument, programName, options, error)
                                    : takeShort(argument, programName, options, error);
    if (!taken) return false;
  }
  if (options.undo && options.dryRun)
    return refuse(error, programName, "options '--undo' and '--dry-run' cannot be combined");
  return true;
}

std::string usageText(const char* programName) {
  std::string name = programName;
  return "Usage: " + name + " [OPTION]...\n"
         "Brings a local copy of the ZOMA collection of Commodore 64 tunes to its next\n"
         "release: executes the update script (UpdateNN.zom) of an update archive\n"
         "unpacked into the collection's main directory. Run it from inside that\n"
         "update directory; it asks before it changes anything:\n"
         "\n"
         "  cd /path/to/Tunebank/update && " + name + "\n"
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
         "\n"
         "Full documentation: man zoma-update\n";
}

std::string versionText(const char* programName) {
  return std::string(programName) + " " + kToolVersion +
         "\nCopyright (C) 2026 The ZOMA Update Tool developers.\n"
         "Released under the MIT licence; it comes without any warranty.\n";
}

Options takeOptions(int argc, char** argv) {
  const char* programName =
      argc > 0 && argv[0] != nullptr && *lastPathComponent(argv[0]) != '\0' ? lastPathComponent(argv[0])
                                                                             : "zoma-update";
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, programName, options, error)) {
    sayLine(stderr, error.c_str());
    std::exit(kUsageStatus);
  }
  if (!options.help && !options.version) return options;
  std::string text = options.help ? usageText(programName) : versionText(programName);
  say(stdout, text.c_str());
  // A full disk or a closed pipe must not pass for a shown page.
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 255);
}

}  // namespace zoma
