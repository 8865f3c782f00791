#ifndef ZOMA_TESTING_TEMP_DIR_H_
#define ZOMA_TESTING_TEMP_DIR_H_

#include <map>
#include <string>

namespace zoma::testing {

// A unique directory under TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes bytes to path, creating or truncating it; aborts the test on failure.
void writeFile(const std::string& path, const std::string& bytes);
// The whole file; an empty text when it cannot be read.
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirs(const std::string& path);
// Every entry below root, hidden ones included, by path: "/" for a directory,
// the contents for a file.
std::map<std::string, std::string> everything(const std::string& root);

// Changes the working directory for the life of the object (the resolver works
// from the parent of the working directory, as the tool does).
class ScopedWorkDir {
 public:
  explicit ScopedWorkDir(const std::string& path);
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

 private:
  std::string previous_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_TEMP_DIR_H_
