#ifndef ZOMA_TESTING_COLLECTION_H_
#define ZOMA_TESTING_COLLECTION_H_

#include <map>
#include <string>

#include "testing/temp_dir.h"
#include "testing/tool_run.h"

namespace zoma::testing {

// The directory in the collection's main directory where the tool keeps the
// journal of the last update.
inline constexpr char kJournalDir[] = ".zoma-journal";

// A collection in a fresh temporary directory: main directory "Tunebank" with
// DOCUMENTS (holding zo_sids.txt naming the release), the marker directory
// Brannock_Ivo and update/. Tests add or take away whatever they need.
class Collection {
 public:
  // release: the text after "Release " in zo_sids.txt; empty writes no file.
  explicit Collection(const std::string& release = "5.2");

  // Absolute path of relative (below the main directory).
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  const std::string& root() const { return root_; }
  std::string updateDir() const { return path("update"); }

  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const { return readFile(path(relative)); }
  bool has(const std::string& relative) const { return exists(path(relative)); }
  void mkdir(const std::string& relative) const { makeDirs(path(relative)); }
  void remove(const std::string& relative) const;

  // Writes update/UpdateNN.zom (and DOCUMENTS/Update(NN-1).zom, so the previous
  // update counts as present, unless withPrevious is false).
  void script(int number, const std::string& text, bool withPrevious = true) const;

  // Runs the tool in update/ with the answers on standard input.
  ToolResult run(const std::string& input = "y\n", const ToolRunOptions& options = {}) const {
    return runTool(updateDir(), input, options);
  }

  // Every file below the main directory as relative path -> contents (directories
  // as path + "/" -> ""), for comparing whole trees.
  // The tool's journal directory (kJournalDir) is its own bookkeeping, not part
  // of the collection: it is left out.
  std::map<std::string, std::string> tree() const;
  // The files of the journal directory by path within it ("journal",
  // "kept-0/1"; a subdirectory as "kept-0/" -> ""); empty when there is none.
  std::map<std::string, std::string> journal() const;

 private:
  TempDir dir_;
  std::string root_;
};

// "Line <n>, <label><message>\n    <text>\n"
// Every entry of the directory that holds the collection, hidden ones (a
// journal, temporary files) included, with its contents.
std::map<std::string, std::string> everything(const Collection& c);

std::string record(int line, const std::string& labelAndMessage, const std::string& text);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_COLLECTION_H_
