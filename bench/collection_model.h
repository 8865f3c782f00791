#ifndef ZOMA_BENCH_COLLECTION_MODEL_H_
#define ZOMA_BENCH_COLLECTION_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zoma::bench {

// One tune file of the synthetic collection, as far as the update generator
// needs to know it: its name on disk and what kind of file it is.
struct TuneEntry {
  std::string name;
  bool rsid = false;
  bool packed = false;
  std::uint32_t dataLength = 0;  // C64 data bytes after the load address
  std::uint32_t seed = 0;        // seeds the file's bytes
};

// A directory that holds tunes, by its path below the collection's main
// directory as stored on disk ("MUSICIANS/H/Hubbard_Rob").
struct TuneDirectory {
  std::string path;
  std::vector<TuneEntry> tunes;
};

// The synthetic collection: top-level directories, letter directories and a
// few thousand composer directories of skewed sizes, every name unique within
// its directory regardless of letter case.
struct CollectionModel {
  std::vector<std::string> plainDirectories;  // directories without tunes, parents first
  std::vector<TuneDirectory> tuneDirectories;
  std::size_t tuneCount = 0;
};

constexpr int kDefaultTuneCount = 60000;
constexpr const char* kPreviousRelease = "5.2";
constexpr const char* kResultingRelease = "5.3";
constexpr int kUpdateNumber = 62;

// Builds the model of tuneCount tunes from a fixed seed; deterministic.
CollectionModel buildCollection(int tuneCount);

// The bytes of a tune file: a PSID (version 1 or 2) or RSID file, packed into
// PowerPacker form when the entry says so.
std::string tuneBytes(const TuneEntry& tune);

// Writes the collection below root (root becomes the main directory), with
// DOCUMENTS (release file and the earlier update scripts) and the marker
// directory. False with a message on standard error on failure.
bool writeCollection(const CollectionModel& model, const std::string& root);

// Writes bytes to path, creating or truncating it. False on failure.
bool writeWholeFile(const std::string& path, const std::string& bytes);
// Makes path and every directory above it that is missing, as mkdir -p does;
// says on standard error which one could not be made.
bool makeDirs(const std::string& path);

// A name in mixed letter case made of generated syllables; words joined by '_'.
std::string makeWords(std::uint64_t seed, int words);

}  // namespace zoma::bench

#endif  // ZOMA_BENCH_COLLECTION_MODEL_H_
