// Feeds arbitrary command lines to the option parser: the bytes are the
// arguments, separated by zero bytes. Nothing may crash; a refusal must be one
// printable line that names the tool, and an accepted line sets only fields
// that its arguments asked for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/options.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "options_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = {"zoma-update"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) arguments.push_back(current);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  zoma::Options options;
  std::string error;
  bool ok = zoma::parseOptions(static_cast<int>(arguments.size()), argv.data(), "zoma-update", options, error);
  if (!ok) {
    check(error.rfind("zoma-update: ", 0) == 0, "message does not name the tool");
    for (char c : error) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte in message");
    return 0;
  }
  check(error.empty(), "message for an accepted line");
  std::string all;
  for (std::size_t i = 1; i < arguments.size(); ++i) all += arguments[i] + " ";
  check(!options.help || all.find('h') != std::string::npos, "help not asked for");
  check(!options.version || all.find('V') != std::string::npos || all.find("version") != std::string::npos,
        "version not asked for");
  check(!options.dryRun || all.find('n') != std::string::npos, "dry run not asked for");
  return 0;
}
