#include "run/shown_path.h"

#include "fs/path/path_text.h"
#include "platform/working_directory.h"
#include "run/run_state.h"

namespace zoma {

std::string shownPath(const RunState& state, const std::string& path) {
  if (state.archiveShown.empty()) return path;
  // A bare ".." lacks the slash the prefix test below looks for, so without this case it would be
  // appended to the update directory.
  if (path == "..") return systemPathText(state.mainDir);
  // With mainDir "/tunes", "../DOCUMENTS" becomes "/tunes/DOCUMENTS".
  if (path.rfind("../", 0) == 0) return systemPathText(state.mainDir + "/" + path.substr(3));
  return systemPathText(state.updateDir + "/" + path);
}

std::string shownScript(const RunState& state) {
  if (state.archiveShown.empty()) return "``" + std::string(state.scriptPath.text()) + "''";
  return "``" + std::string(lastPathComponent(state.scriptPath.text())) + "'' of ``" + state.archiveShown + "''";
}

}  // namespace zoma
