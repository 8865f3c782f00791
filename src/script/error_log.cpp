/*
 * Writes two-line error records to a file, or keeps them in memory while a group of changes is
 * undecided. The count rises for each record, but the byte total and the list of record ends grow
 * only for those written or held whole, which is how missing records are found. Held text is the
 * tail of the byte total, so the total less its size tells where the file stands. After a failed
 * write nothing more is written until restart().
 */
#include "script/error_log.h"

#include <cstdio>
#include <string>

#include "fs/disk.h"
#include "script/keywords.h"

namespace zoma {

void ErrorLog::record(int lineNumber, int keyword, const char* message, const char* text) {
  ++count_;
  char head[48];
  std::snprintf(head, sizeof head, "Line %d, ", lineNumber);
  const char* label = keywordLabel(keyword, release_);
  Block first[] = {{head, std::char_traits<char>::length(head)},
                   {label, std::char_traits<char>::length(label)},
                   {message, std::char_traits<char>::length(message)},
                   {"\n", 1}};
  Block second[] = {{"    ", 4},
                    {text, std::char_traits<char>::length(text)},
                    {"\n", 1}};
  std::uint64_t length = 0;
  for (const Block& block : first) length += block.size;
  for (const Block& block : second) length += block.size;
  if (out_ == nullptr) {
    bytes_ += length;
    return;
  }
  // The count has already risen, so missing() grows by one for each record that ends here.
  if (failed_) return;
  if (holding_) {
    for (const Block& block : first) held_.append(static_cast<const char*>(block.data), block.size);
    for (const Block& block : second) held_.append(static_cast<const char*>(block.data), block.size);
    bytes_ += length;
    ends_.push_back(bytes_);
    return;
  }
  // If the second line fails, the first may already be in the file; bytes_ still marks the end of
  // the last whole record, the place to cut back to.
  if (!out_->write(first, 4) || !out_->write(second, 3)) {
    fail();
    return;
  }
  bytes_ += length;
  ends_.push_back(bytes_);
}

void ErrorLog::fail() {
  writeError_ = out_->error();
  failed_ = true;
}

void ErrorLog::restart(OutputFile* out, int count, std::uint64_t bytes) {
  out_ = out;
  count_ = count;
  bytes_ = bytes;
  held_.clear();
  // The file was cut after a record written whole: writing goes on there.
  while (!ends_.empty() && ends_.back() > bytes) ends_.pop_back();
  failed_ = false;
}

void ErrorLog::hold(bool on) {
  // Written before holding_ changes, so records made later follow the held ones in the file.
  if (!on && !held_.empty()) static_cast<void>(writeHeld());  // a failure is kept as writeError
  holding_ = on;
}

bool ErrorLog::writeHeld() {
  if (held_.empty()) return true;
  // Must be read before held_ is emptied, since written() subtracts its size.
  std::uint64_t from = written();
  std::string held = std::move(held_);
  held_.clear();
  // The held records are the last ones of ends_, from `from` on.
  std::size_t first = ends_.size();
  while (first > 0 && ends_[first - 1] > from) --first;
  for (std::size_t i = first; i < ends_.size(); ++i) {
    std::uint64_t start = i == first ? from : ends_[i - 1];
    // With 100 bytes in the file and ends 150 and 180, the held text splits into bytes 0 to 50 and
    // 50 to 80.
    Block record = {held.data() + (start - from), static_cast<std::size_t>(ends_[i] - start)};
    if (!out_->write(&record, 1)) {
      // As in record(): the records from this one on are counted, not written.
      bytes_ = start;
      // If the second of those records fails, bytes_ is 150 and its end is dropped, while count_
      // stays, so missing() reports it.
      ends_.resize(i);
      fail();
      return false;
    }
  }
  return true;
}

bool ErrorLog::dropHeld(int count, std::uint64_t bytes) {
  std::uint64_t from = written();
  // Checked before anything is altered, so the caller can still turn to restart() after a refusal.
  if (bytes < from || failed_) return false;
  // With 100 bytes in the file, going back to 150 keeps the first 50 held bytes.
  held_.resize(static_cast<std::size_t>(bytes - from));
  while (!ends_.empty() && ends_.back() > bytes) ends_.pop_back();
  count_ = count;
  bytes_ = bytes;
  return true;
}

const char* fileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::kNone: return "";
    case FileProblem::kOnTopOfFile: return "Trying to create directory on top of file.";
    case FileProblem::kInvalidPath: return "Invalid argument.";
    case FileProblem::kParentMissing: return "Path does not exist.";
    case FileProblem::kCannotCreateDirectory: return "Could not create directory.";
    case FileProblem::kSourceUnopenable: return "Could not open source file.";
    case FileProblem::kDestinationExists: return "Destination file already exists.";
    case FileProblem::kDestinationUnopenable: return "Could not open destination file.";
    case FileProblem::kCopyFailed: return "Stream error during file copy.";
  }
  return "";
}

}  // namespace zoma
