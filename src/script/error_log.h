#ifndef ZOMA_SCRIPT_ERROR_LOG_H_
#define ZOMA_SCRIPT_ERROR_LOG_H_

#include <cstdint>
#include <string>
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
  // Bytes of the records written (or held) whole so far: where the next one
  // starts.
  std::uint64_t bytes() const { return bytes_; }
  // Records counted but not written whole, and why the first was not.
  int missing() const { return count_ - earlier_ - static_cast<int>(ends_.size()); }
  FsStatus writeError() const { return writeError_; }
  // Goes on in out after count records of bytes bytes (a run set back to an
  // earlier item: the file was cut there); out must outlive the log. Drops
  // every record held.
  void restart(OutputFile* out, int count, std::uint64_t bytes);
  // While holding, records are kept in memory, counted and measured as if
  // written, until writeHeld. A run that holds its changes holds the records
  // of a group until the group's commit writes them, so that a group made
  // again change by change (its commit failed before writing them, or the
  // run doubted an item) makes its records once, and the file need not be
  // cut: a drive like fusefat cannot shrink a file, nor make one longer
  // through a descriptor opened again. Holding ends with the records held
  // written.
  void hold(bool on);
  // Writes the records held, each whole; false when a write failed (the
  // records from that one on are then missing, as in record()).
  [[nodiscard]] bool writeHeld();
  // Goes back to count records of bytes bytes, where none of the records
  // after them has reached the file: those are dropped, to be recorded
  // again. False, and nothing changed, where the file holds more than bytes
  // (or may, after a failed write): it must be cut (restart).
  [[nodiscard]] bool dropHeld(int count, std::uint64_t bytes);
  // Takes over the records written before this log (a resumed run).
  void addEarlier(int count, std::uint64_t bytes) {
    count_ += count;
    earlier_ += count;
    bytes_ += bytes;
  }

 private:
  void fail();
  // Bytes of the records that reached the file.
  std::uint64_t written() const { return bytes_ - held_.size(); }

  OutputFile* out_;
  Release release_;
  int count_ = 0;
  std::uint64_t bytes_ = 0;
  int earlier_ = 0;                 // records taken over, counted as written
  std::vector<std::uint64_t> ends_;  // where each record written whole ends
  bool failed_ = false;             // a write failed: nothing more is written
  bool holding_ = false;
  std::string held_;                // the records held: the last bytes of bytes_
  FsStatus writeError_;
};

// The record text of a failed directory or file operation.
const char* fileProblemText(FileProblem problem);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_ERROR_LOG_H_
