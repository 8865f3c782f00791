#include "testing/counted_kill.h"

#include <cstdlib>
#include <sstream>

#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

constexpr long kClockStepNanoseconds = 1'000'000;  // a millisecond a change

// In the child, before exec: the settings that kill_at_change.c reads.
void preload(const StopAt& at, const std::string& countFile, const std::string& traceDir) {
  const char* before = std::getenv("LD_PRELOAD");
  std::string libraries = ZOMA_KILLAT_LIBRARY;
  if (before != nullptr && *before != '\0') libraries += std::string(":") + before;
  ::setenv("LD_PRELOAD", libraries.c_str(), 1);
  ::setenv("ZOMA_KILL_AT_CHANGE", std::to_string(at.change).c_str(), 1);
  ::setenv("ZOMA_KILL_SIGNAL", std::to_string(at.signal).c_str(), 1);
  if (!at.name.empty()) ::setenv("ZOMA_KILL_AT_NAME", at.name.c_str(), 1);
  if (at.counted == Counted::kRenames) ::setenv("ZOMA_KILL_ONLY", "rename", 1);
  else ::unsetenv("ZOMA_KILL_ONLY");
  if (!countFile.empty()) ::setenv("ZOMA_KILL_COUNT_FILE", countFile.c_str(), 1);
  if (!traceDir.empty()) ::setenv("ZOMA_KILL_TRACE_DIR", traceDir.c_str(), 1);
  // A group of changes is committed after a time: with the clock moving by
  // the changes, every run of an update makes the same changes in the same
  // order however busy the machine is, and change N is the same in each.
  ::setenv("ZOMA_KILL_CLOCK_STEP", std::to_string(kClockStepNanoseconds).c_str(), 1);
  // A sanitized tool wants its runtime first among the libraries; the
  // preloaded one comes before it, which is harmless here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan != nullptr ? asan : "");
  asanOptions += (asanOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
}

ToolRunOptions underLibrary(const StopAt& at, const std::string& countFile, const std::string& traceDir,
                            ToolRunOptions options) {
  auto before = options.inChild;
  options.inChild = [=] {
    if (before) before();
    preload(at, countFile, traceDir);
  };
  return options;
}

// The files that the library copied into traceDir, in the order of the index.
std::vector<Renamed> readTrace(const std::string& traceDir) {
  std::vector<Renamed> renamed;
  std::istringstream index(readFile(traceDir + "/index"));
  for (std::string line; std::getline(index, line);) {
    std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    renamed.push_back({line.substr(space + 1), readFile(traceDir + "/" + line.substr(0, space))});
  }
  return renamed;
}

}  // namespace

ToolRunOptions stoppedAt(const StopAt& at, ToolRunOptions options) {
  return underLibrary(at, "", "", std::move(options));
}

ToolResult runCounting(const std::string& workDir, const std::string& input, Counted counted, long* changes,
                       ToolRunOptions options, std::vector<Renamed>* renamed) {
  TempDir dir;
  std::string countFile = dir / "changes", traceDir;
  if (renamed != nullptr) {
    traceDir = dir / "renamed";
    makeDirs(traceDir);
  }
  ToolResult result =
      runTool(workDir, input, underLibrary({0, SIGKILL, counted, ""}, countFile, traceDir, std::move(options)));
  std::string text = readFile(countFile);
  *changes = text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
  if (renamed != nullptr) *renamed = readTrace(traceDir);
  return result;
}

}  // namespace zoma::testing
