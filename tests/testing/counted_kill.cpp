#include "testing/counted_kill.h"

#include <cstdlib>

#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

// In the child, before exec: the settings that kill_at_change.c reads.
void preload(long change, int signal, Counted counted, const std::string& countFile) {
  const char* before = std::getenv("LD_PRELOAD");
  std::string libraries = ZOMA_KILLAT_LIBRARY;
  if (before != nullptr && *before != '\0') libraries += std::string(":") + before;
  ::setenv("LD_PRELOAD", libraries.c_str(), 1);
  ::setenv("ZOMA_KILL_AT_CHANGE", std::to_string(change).c_str(), 1);
  ::setenv("ZOMA_KILL_SIGNAL", std::to_string(signal).c_str(), 1);
  if (counted == Counted::kRenames) ::setenv("ZOMA_KILL_ONLY", "rename", 1);
  else ::unsetenv("ZOMA_KILL_ONLY");
  if (!countFile.empty()) ::setenv("ZOMA_KILL_COUNT_FILE", countFile.c_str(), 1);
  // A sanitized tool wants its runtime first among the libraries; the
  // preloaded one comes before it, which is harmless here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan != nullptr ? asan : "");
  asanOptions += (asanOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
}

ToolRunOptions underLibrary(long change, int signal, Counted counted, const std::string& countFile,
                            ToolRunOptions options) {
  auto before = options.inChild;
  options.inChild = [=] {
    if (before) before();
    preload(change, signal, counted, countFile);
  };
  return options;
}

}  // namespace

ToolRunOptions stoppedAt(const StopAt& at, ToolRunOptions options) {
  return underLibrary(at.change, at.signal, at.counted, "", std::move(options));
}

ToolResult runCounting(const std::string& workDir, const std::string& input, Counted counted, long* changes,
                       ToolRunOptions options) {
  TempDir dir;
  std::string countFile = dir / "changes";
  ToolResult result = runTool(workDir, input, underLibrary(0, SIGKILL, counted, countFile, std::move(options)));
  std::string text = readFile(countFile);
  *changes = text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
  return result;
}

}  // namespace zoma::testing
