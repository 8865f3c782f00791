/*
 * Delivers lines through two buffers: readAhead loads a block of the file, fillBuffer copies from
 * it into the line window, and splitLine cuts the window in place at the first line end. readLine
 * first moves what followed that end to the window's start and tops the window up behind it. The
 * condensed copy is built at the first test after a readLine, and the key cursor starts over with
 * it.
 */
#include "script/text_file.h"

#include <algorithm>
#include <cstring>

#include "fs/path/ascii.h"
#include "fs/disk.h"

namespace zoma {

TextFile::TextFile(Disk& disk, const char* fileName) : disk_(disk) {
  resetLine();
  open(fileName);
}

TextFile::~TextFile() { close(); }

void TextFile::resetLine() {
  lineLength_ = 0;
  lineNumber_ = 0;
  bufferRest_ = 0;
  bufferCount_ = 0;
  // -1 sends the next readLine to a fresh fill instead of a leftover.
  nextLine_ = -1;
  lineBuffer_[0] = '\0';
  lineBuffer_[kWindow] = '\0';
  condensedValid_ = false;
}

bool TextFile::open(const char* fileName) {
  close();
  resetLine();
  bytesLeft_ = 0;
  aheadPos_ = aheadEnd_ = 0;
  // Set before the null check, so that a null name already has its reason.
  openError_ = FsStatus(FsError::kNotFound, fileName != nullptr ? fileName : "");
  if (fileName == nullptr) return false;
  // Only regular files are read; a named pipe cannot stall the run.
  input_ = disk_.openInput(fileName, openError_);
  fileOk_ = input_ != nullptr && input_->size() >= 0;
  if (input_ != nullptr && !fileOk_) openError_ = FsStatus(FsError::kIo, fileName);
  if (!fileOk_) close();
  bytesLeft_ = fileOk_ ? input_->size() : 0;
  offset_ = 0;
  return fileOk_;
}

void TextFile::close() {
  input_.reset();
  fileOk_ = false;
  bytesLeft_ = 0;
  aheadPos_ = aheadEnd_ = 0;
  bufferRest_ = 0;
}

bool TextFile::readAhead() {
  if (!fileOk_ || bytesLeft_ <= 0) return false;
  // A file of 40,000 bytes comes as blocks of 16384, 16384 and 7232 bytes.
  int wanted = bytesLeft_ < kReadAhead ? static_cast<int>(bytesLeft_) : kReadAhead;
  ReadCount read = input_->readAt(ahead_, static_cast<std::size_t>(wanted), offset_);
  int got = read > 0 ? static_cast<int>(read) : 0;
  offset_ += got;
  // A file that shrank or failed to read ends here rather than delivering stale bytes.
  bytesLeft_ = got < wanted ? 0 : bytesLeft_ - got;
  aheadPos_ = 0;
  aheadEnd_ = got;
  return got > 0;
}

bool TextFile::fillBuffer(char* destination, int maxBytes) {
  int copied = 0;
  while (copied < maxBytes && (aheadPos_ < aheadEnd_ || readAhead())) {
    int count = std::min(maxBytes - copied, aheadEnd_ - aheadPos_);
    std::memcpy(destination + copied, ahead_ + aheadPos_, static_cast<std::size_t>(count));
    aheadPos_ += count;
    copied += count;
  }
  // Added to, not set: readLine has already put the size of the leftover here.
  bufferCount_ += copied;
  return copied > 0;
}

bool TextFile::readLine() {
  if (nextLine_ >= 0 && bufferRest_ > 0) {
    // Source and target can overlap, hence memmove. With "ab", LF, "cd" in the window, nextLine_
    // is 3 and the 2 bytes of "cd" move to the front.
    std::memmove(lineBuffer_, lineBuffer_ + nextLine_, static_cast<size_t>(bufferRest_));
    bufferCount_ = bufferRest_;
    fillBuffer(lineBuffer_ + bufferRest_, kWindow - bufferRest_);
  } else {
    bufferRest_ = 0;
    bufferCount_ = 0;
    if (!fillBuffer(lineBuffer_, kWindow)) {
      resetLine();
      return false;
    }
  }
  splitLine();
  condensedValid_ = false;
  ++lineNumber_;
  return true;
}

bool TextFile::splitLine() {
  for (int i = 0; i < bufferCount_; ++i) {
    char c = lineBuffer_[i];
    if (c != '\n' && c != '\r') continue;
    lineBuffer_[i] = '\0';
    lineLength_ = i;
    nextLine_ = i + 1;
    if (c == '\r' && i + 1 < bufferCount_ && lineBuffer_[i + 1] == '\n') {
      lineBuffer_[i + 1] = '\0';
      nextLine_ = i + 2;
    }
    bufferRest_ = bufferCount_ - nextLine_;
    return true;
  }
  // Without a line end the whole window is the line: 5000 such bytes arrive as 2048, 2048 and 904.
  // The buffer's extra byte takes the NUL of a full window.
  lineBuffer_[bufferCount_] = '\0';
  lineLength_ = bufferCount_;
  bufferRest_ = 0;
  nextLine_ = -1;
  return false;
}

bool TextFile::condenseLine() {
  int out = 0;
  for (int i = 0; i < lineLength_; ++i) {
    char c = lineBuffer_[i];
    if (!isAsciiSpace(c)) condensedBuffer_[out++] = c;
  }
  condensedBuffer_[out] = '\0';
  condensedValid_ = true;
  restPos_ = 0;
  return true;
}

const char* TextFile::getCondensed() {
  ensureCondensed();
  return condensedBuffer_;
}

const char* TextFile::getRest() {
  ensureCondensed();
  return condensedBuffer_ + restPos_;
}

bool TextFile::isComment() {
  ensureCondensed();
  return condensedBuffer_[0] == ';' || condensedBuffer_[0] == '#';
}

bool TextFile::isBlank() {
  ensureCondensed();
  return condensedBuffer_[0] == '\0';
}

bool TextFile::isKey(const char* key, bool advance) {
  ensureCondensed();
  const char* rest = condensedBuffer_ + restPos_;
  int n = 0;
  for (; key[n] != '\0'; ++n) {
    if (rest[n] == '\0' || foldAsciiCase(rest[n]) != foldAsciiCase(key[n])) return false;
  }
  // A mismatch has returned with the cursor unmoved, so another key can be tried at the same
  // place. After "title" matches "TITLE:x" with advance, getRest gives ":x".
  if (advance) restPos_ += n;
  return true;
}

}  // namespace zoma
