#ifndef ZOMA_SCRIPT_ERROR_LOG_H_
#define ZOMA_SCRIPT_ERROR_LOG_H_

#include <cstdint>

#include "fs/file_ops.h"
#include "tune/release.h"

namespace zoma {

class OutputFile;

// The run's error records and their count. Each record is two lines:
//   "Line <lineNumber>, <label><message>\n" and "    <text>\n",
// each line written out as soon as it is complete. The label follows the
// keyword number (keywordLabel).
class ErrorLog {
 public:
  // Records go to out (may be null: they are then only counted); out must
  // outlive the log.
  ErrorLog(OutputFile* out, Release collectionRelease) : out_(out), release_(collectionRelease) {}

  // Appends one record and counts it. A write that fails is not detected; the
  // record still counts.
  void record(int lineNumber, int keyword, const char* message, const char* text);
  int count() const { return count_; }
  // Bytes of the records written so far.
  std::uint64_t bytes() const { return bytes_; }
  // Goes on in out after count records of bytes bytes (a run set back to an
  // earlier item); out must outlive the log.
  void restart(OutputFile* out, int count, std::uint64_t bytes) {
    out_ = out;
    count_ = count;
    bytes_ = bytes;
  }
  // Takes over the records written before this log (a resumed run).
  void addEarlier(int count, std::uint64_t bytes) {
    count_ += count;
    bytes_ += bytes;
  }

 private:
  OutputFile* out_;
  Release release_;
  int count_ = 0;
  std::uint64_t bytes_ = 0;
};

// The record text of a failed directory or file operation.
const char* fileProblemText(FileProblem problem);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_ERROR_LOG_H_
