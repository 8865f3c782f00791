/*
 * Checks how a file's contents are described, by kind, size and FNV hash, and how such a
 * description is compared with what a path holds now. contentsOf builds the description and holds
 * tests one, both on an in-memory disk.
 */
#include "journal/file_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

TEST(FileHashTest, ContentsAreDescribedWhole) {
  MemDisk disk;
  // Longer than one block of the reader.
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += static_cast<char>(i * 7);
  disk.addFile("/main/A/big.sid", bytes);
  disk.addFile("/main/A/empty.sid", "");
  LeftBehind big = contentsOf(disk, "../A/big.sid");
  EXPECT_EQ(big.kind, LeftBehind::kFile);
  EXPECT_EQ(big.size, bytes.size());
  EXPECT_EQ(big.hash, fnv64(bytes));
  LeftBehind empty = contentsOf(disk, "../A/empty.sid");
  EXPECT_EQ(empty.kind, LeftBehind::kFile);
  EXPECT_EQ(empty.size, 0u);
  // With no byte to fold in, the hash stays at its start value.
  EXPECT_EQ(empty.hash, kFnvStart);
  // A missing file and one that cannot be opened both give kUnknown, so the kind does not tell
  // them apart.
  EXPECT_EQ(contentsOf(disk, "../A/missing.sid").kind, LeftBehind::kUnknown);
  disk.failCall("openInput", 1, FsError::kIo);
  EXPECT_EQ(contentsOf(disk, "../A/big.sid").kind, LeftBehind::kUnknown);
}

TEST(FileHashTest, HoldsComparesSizeAndHash) {
  MemDisk disk;
  disk.addFile("/main/A/x.sid", "abc");
  disk.addDirectory("/main/A/dir");
  const struct {
    const char* name;
    const char* path;
    LeftBehind left;
    bool held;
  } cases[] = {
      {"the same", "../A/x.sid", {LeftBehind::kFile, 3, fnv64("abc")}, true},
      {"another size", "../A/x.sid", {LeftBehind::kFile, 4, fnv64("abc")}, false},
      {"other bytes", "../A/x.sid", {LeftBehind::kFile, 3, fnv64("abd")}, false},
      {"nothing left", "../A/x.sid", {LeftBehind::kNothing, 0, 0}, false},
      {"not known", "../A/x.sid", {}, false},
      {"a directory", "../A/dir", {LeftBehind::kFile, 0, kFnvStart}, false},
      {"missing", "../A/y.sid", {LeftBehind::kFile, 0, kFnvStart}, false},
  };
  // The directory and missing cases carry the description of an empty file, so taking either for
  // zero bytes would give a false match.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(holds(disk, k.path, k.left), k.held);
  }
}

}  // namespace
}  // namespace zoma
