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
  iovec first[] = {{head, std::char_traits<char>::length(head)},
                   {const_cast<char*>(label), std::char_traits<char>::length(label)},
                   {const_cast<char*>(message), std::char_traits<char>::length(message)},
                   {const_cast<char*>("\n"), 1}};
  iovec second[] = {{const_cast<char*>("    "), 4},
                    {const_cast<char*>(text), std::char_traits<char>::length(text)},
                    {const_cast<char*>("\n"), 1}};
  std::uint64_t length = 0;
  for (const iovec& block : first) length += block.iov_len;
  for (const iovec& block : second) length += block.iov_len;
  if (out_ == nullptr) {
    bytes_ += length;
    return;
  }
  if (replaying_ > 0) {
    --replaying_;
    bytes_ += length;
    ends_.push_back(bytes_);
    return;
  }
  if (failed_ || !out_->write(first, 4) || !out_->write(second, 3)) {
    if (!failed_) writeError_ = out_->error();
    failed_ = true;
    return;
  }
  bytes_ += length;
  ends_.push_back(bytes_);
}

void ErrorLog::restart(OutputFile* out, int count, std::uint64_t bytes) {
  out_ = out;
  count_ = count;
  bytes_ = bytes;
  // The file was cut after a record written whole: writing goes on there.
  while (!ends_.empty() && ends_.back() > bytes) ends_.pop_back();
  failed_ = false;
}

void ErrorLog::replay(int count, std::uint64_t bytes, int records) {
  int held = static_cast<int>(ends_.size());
  count_ = count;
  bytes_ = bytes;
  while (!ends_.empty() && ends_.back() > bytes) ends_.pop_back();
  replaying_ = held - static_cast<int>(ends_.size());
  if (replaying_ > records) replaying_ = records;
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
