#ifndef ZOMA_SCRIPT_TEXT_FILE_H_
#define ZOMA_SCRIPT_TEXT_FILE_H_

#include <cstdint>
#include <memory>

#include "fs/disk.h"

namespace zoma {

class Disk;
class InputFile;

// Reads a text file one line at a time through a fixed window of 2048 bytes.
// Lines end at LF, CR or CR LF. A line longer than the window arrives as several
// lines of 2048 bytes and a shorter rest. The tests (comment, blank, key) work on
// the condensed line: the line with every whitespace byte removed.
// The file is read ahead in blocks of kReadAhead bytes, so a script of short
// lines costs one read per block, not one per line: a 10,000-item script of
// 600 KB takes 37 reads (larger blocks would save a few reads for more memory).
// Memory is fixed at construction; nothing is allocated per line.
class TextFile {
 public:
  static constexpr int kWindow = 2048;
  static constexpr int kReadAhead = 16 * 1024;

  // Reads from disk, which must outlive the reader; opens fileName when it is
  // not null.
  explicit TextFile(Disk& disk, const char* fileName = nullptr);
  virtual ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Starts reading fileName from its beginning. False, leaving the reader closed
  // and at end of file, for a null name or a file that cannot be opened and sized.
  virtual bool open(const char* fileName);
  // Why the last open failed: kNotFound for a null name or a file that is no
  // regular file, kNone after one that succeeded.
  FsStatus openError() const { return openError_; }
  virtual void close();
  // The current line, NUL-terminated, line end removed; valid until the next
  // readLine, open or close.
  virtual const char* getLine() const { return lineBuffer_; }
  // Lines delivered since open; 0 before the first and after a failed readLine.
  virtual int getLineNumber() const { return lineNumber_; }
  virtual int getLineLength() const { return lineLength_; }
  // True when no further readLine can succeed (already while the last line is current).
  virtual bool isEOF() const { return bytesLeft_ == 0 && aheadPos_ == aheadEnd_ && bufferRest_ == 0; }
  // Makes the next line current; false when nothing is left (the line is then empty).
  virtual bool readLine();
  virtual const char* getCondensed();
  // The condensed line from the key cursor on.
  virtual const char* getRest();
  // First non-whitespace byte is ';' or '#'.
  virtual bool isComment();
  virtual bool isBlank();
  // True when the condensed line at the key cursor starts with key, ignoring ASCII
  // letter case; with advance the cursor then moves past it.
  virtual bool isKey(const char* key, bool advance);

 protected:
  virtual bool fillBuffer(char* destination, int maxBytes);
  virtual bool splitLine();
  virtual bool condenseLine();

 private:
  void resetLine();
  // Reads the file's next block into the read-ahead buffer; false at its end.
  bool readAhead();
  void ensureCondensed() {
    if (!condensedValid_) condenseLine();
  }

  Disk& disk_;
  std::unique_ptr<InputFile> input_;
  std::int64_t offset_ = 0;
  std::int64_t bytesLeft_ = 0;
  char lineBuffer_[kWindow + 1];
  char ahead_[kReadAhead];
  int aheadPos_ = 0;
  int aheadEnd_ = 0;
  char condensedBuffer_[kWindow + 1];
  int restPos_ = 0;
  int bufferCount_ = 0;
  int bufferRest_ = 0;
  int lineLength_ = 0;
  int nextLine_ = -1;
  int lineNumber_ = 0;
  bool condensedValid_ = false;
  bool fileOk_ = false;
  FsStatus openError_;
};

}  // namespace zoma

#endif  // ZOMA_SCRIPT_TEXT_FILE_H_
