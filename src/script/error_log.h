#ifndef ZOMA_SCRIPT_ERROR_LOG_H_
#define ZOMA_SCRIPT_ERROR_LOG_H_

#include <cstdint>
#include <vector>

#include "fs/disk.h"
#include "fs/file_ops.h"
#include "tune/release.h"

namespace zoma {

class OutputFile;

// The run's error records and their count. Each record is two lines:
//   "Line <lineNumber>, <label><message>\n" and "    <text>\n",
// each line written out as soon as it is complete. The label follows the
// keyword number (keywordLabel).
//
// A record that cannot be written whole (a full drive) is counted all the
// same, and so is every record after it, none of which is written: the file
// then holds the complete records up to the first failure (and perhaps a
// part of the next), so that its records stay in order and whole, and the
// run can tell how many are missing.
class ErrorLog {
 public:
  // Records go to out (may be null: they are then only counted); out must
  // outlive the log.
  ErrorLog(OutputFile* out, Release collectionRelease) : out_(out), release_(collectionRelease) {}

  // Appends one record and counts it; see above for one that cannot be written.
  void record(int lineNumber, int keyword, const char* message, const char* text);
  int count() const { return count_; }
  // Bytes of the records written whole so far: where the next one starts.
  std::uint64_t bytes() const { return bytes_; }
  // Records counted but not written whole, and why the first was not.
  int missing() const { return count_ - earlier_ - static_cast<int>(ends_.size()); }
  FsStatus writeError() const { return writeError_; }
  // Goes on in out after count records of bytes bytes (a run set back to an
  // earlier item: the file was cut there); out must outlive the log.
  void restart(OutputFile* out, int count, std::uint64_t bytes);
  // Goes back to count records of bytes bytes, as restart does, but keeps the
  // file as it is: the next records of its own (as many as follow there, the
  // same again) are counted without being written once more. A drive like
  // fusefat cannot extend a file opened again, so a run set back to an
  // earlier item writes nothing twice.
  void replay(int count, std::uint64_t bytes, int records);
  // Takes over the records written before this log (a resumed run).
  void addEarlier(int count, std::uint64_t bytes) {
    count_ += count;
    earlier_ += count;
    bytes_ += bytes;
  }

 private:
  OutputFile* out_;
  Release release_;
  int count_ = 0;
  std::uint64_t bytes_ = 0;
  int earlier_ = 0;                 // records taken over, counted as written
  std::vector<std::uint64_t> ends_;  // where each record written whole ends
  bool failed_ = false;             // a write failed: nothing more is written
  int replaying_ = 0;               // records the file holds already, from bytes_ on
  FsStatus writeError_;
};

// The record text of a failed directory or file operation.
const char* fileProblemText(FileProblem problem);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_ERROR_LOG_H_
