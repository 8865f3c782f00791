/*
 * Gives tests a scratch directory, a switched working directory and small file helpers. TempDir
 * and ScopedWorkDir act in their constructors and undo it in their destructors, so a ScopedWorkDir
 * that enters a TempDir belongs after it in the same scope: the process then leaves the directory
 * before it is removed.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zoma::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/zoma-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator opens a directory only on the next increment, after its permissions are widened
    // here. Links are left out because permissions() follows them and would change their target.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // Looks at the entry itself, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

void makeDirs(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  ASSERT_FALSE(error) << "cannot create " << path;
}

ScopedWorkDir::ScopedWorkDir(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

ScopedWorkDir::~ScopedWorkDir() { std::filesystem::current_path(previous_); }

// Keys start with root as given. A link to a directory is listed as "/" but not entered.
std::map<std::string, std::string> everything(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    entries[entry.path().string()] = entry.is_directory() ? "/" : readFile(entry.path().string());
  return entries;
}

}  // namespace zoma::testing
