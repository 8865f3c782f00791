#include "tune/sid_tune.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <streambuf>

#include "fs/file_type.h"
#include "fs/path_text.h"
#include "fs/temp_file.h"
#include "tune/pp_decompress.h"

namespace zoma {
namespace {

const char kNotAvailable[] = "N/A";
const char kNoErrors[] = "No errors";
const char kCannotOpen[] = "ERROR: Could not open file for binary input";
const char kFileEmpty[] = "ERROR: File is empty";
const char kNoMemory[] = "ERROR: Not enough free memory";
const char kCannotLoad[] = "ERROR: Could not load input file";
const char kUnknownFormat[] = "ERROR: Could not determine file format";
const char kCannotCreate[] = "ERROR: Could not create output file";
const char kWriteFailed[] = "ERROR: File I/O error";

// The file that a save replaces, and its status when it is a regular file
// (existing.st_mode 0 otherwise). A symbolic link is followed, so that the link
// stays and the file it points at gets the new contents, as a write through the
// link would do. False when the path does not fit.
bool resolveSaveTarget(PathText& target, struct stat& existing, const char* fileName) {
  existing.st_mode = 0;
  if (::lstat(fileName, &existing) != 0 || !S_ISLNK(existing.st_mode)) {
    if (!S_ISREG(existing.st_mode)) existing.st_mode = 0;
    return target.append(fileName);
  }
  existing.st_mode = 0;
  char* real = ::realpath(fileName, nullptr);
  if (real == nullptr) return target.append(fileName);
  bool fits = target.append(real);
  ::free(real);
  if (fits && (::stat(target.text(), &existing) != 0 || !S_ISREG(existing.st_mode))) existing.st_mode = 0;
  return fits;
}

// Gives the temporary file the permission bits (and, where the process may, the
// owner) of the file it will replace. A new file keeps the bits it was created
// with: 0664 less the file-creation mask. Always true: neither the bits nor the
// owner can stop a save.
bool copyTargetMode(int fd, const struct stat& existing) {
  if (existing.st_mode == 0) return true;
  struct stat created;
  if (::fstat(fd, &created) != 0) created.st_mode = 0;
  // FAT and exFAT keep no permission bits: there fchmod fails or does nothing,
  // and the save goes on without them.
  if ((created.st_mode & 07777) != (existing.st_mode & 07777)) {
    int ignored = ::fchmod(fd, existing.st_mode & 07777);
    (void)ignored;
  }
  if (created.st_mode != 0 && (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
    // Only a privileged process can hand a file to another owner; the contents
    // matter more than the owner, so a refusal does not stop the save.
    int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
    (void)ignored;
  }
  return true;
}

// The tune file as a stream for the loader and the PowerPacker decompressor,
// read straight from its descriptor: its size is known from the descriptor's
// status, so seeking costs no system call, and its first 16384 bytes (a whole
// tune, as a rule) come in with one read that serves both the decompressor's
// look at the magic and the loader's read of the whole file.
class FileInput : public std::streambuf {
 public:
  FileInput(int fd, off_t size) : fd_(fd), size_(size) {}

 protected:
  std::streamsize xsgetn(char* into, std::streamsize count) override {
    std::streamsize done = 0;
    if (position_ < kHeadBytes && count > 0) {
      if (headLength_ < 0) headLength_ = readAt(head_, size_ < kHeadBytes ? size_ : kHeadBytes, 0);
      off_type available = position_ < headLength_ ? headLength_ - position_ : 0;
      done = available < count ? available : count;
      std::memcpy(into, head_ + position_, static_cast<std::size_t>(done));
      position_ += done;
      if (position_ < headLength_ || headLength_ < kHeadBytes) return done;
    }
    off_type got = readAt(into + done, count - done, position_);
    position_ += got;
    return done + got;
  }
  int_type underflow() override {
    char byte;
    if (xsgetn(&byte, 1) != 1) return traits_type::eof();
    --position_;
    return traits_type::to_int_type(byte);
  }
  int_type uflow() override {
    char byte;
    return xsgetn(&byte, 1) == 1 ? traits_type::to_int_type(byte) : traits_type::eof();
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    off_type base = dir == std::ios_base::beg ? 0 : (dir == std::ios_base::cur ? position_ : size_);
    if (base + offset < 0) return pos_type(off_type(-1));
    position_ = base + offset;
    return pos_type(position_);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  static constexpr off_type kHeadBytes = 16384;

  // Up to count bytes from offset on, fewer at the file's end or on an error.
  off_type readAt(char* into, off_type count, off_type offset) {
    off_type done = 0;
    while (done < count && offset + done < size_) {
      ssize_t got = ::pread(fd_, into + done, static_cast<size_t>(count - done), offset + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += got;
    }
    return done;
  }

  int fd_;
  off_type size_;
  off_type position_ = 0;
  off_type headLength_ = -1;
  char head_[kHeadBytes];
};

}  // namespace

sidTune::sidTune(const char* fileName) : image(nullptr) {
  resetFields();
  loadFromFile(fileName);
}

sidTune::~sidTune() { delete[] image; }

void sidTune::resetFields() {
  status = false;
  formatText = kNotAvailable;
  loadAddress = initAddress = playAddress = 0;
  startSong = songs = 0;
  clock = 0;
  musPlayer = false;
  compatibility = 0;
  sidModel = startPage = pageLength = 0;
  std::memset(creditStrings, 0, sizeof creditStrings);
  imageLength = dataLength = dataStart = 0;
  statusText = kNotAvailable;
  std::memset(speedTable, 0, sizeof speedTable);
}

// Takes the file as it is. The buffer gets one byte more than the file, set to
// zero, so that it is never of size 0.
bool sidTune::readPlainFile(std::istream& in, std::uint32_t& length) {
  in.clear();
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) {
    statusText = kCannotLoad;
    return false;
  }
  delete[] image;
  image = nullptr;
  // A tune image larger than the 32-bit length fields could never be kept.
  if (static_cast<unsigned long long>(size) >= 0xFFFFFFFFull ||
      (image = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + 1]) == nullptr) {
    statusText = kNoMemory;
    return false;
  }
  length = static_cast<std::uint32_t>(size);
  image[length] = 0;
  in.seekg(0, std::ios::beg);
  in.read(reinterpret_cast<char*>(image), static_cast<std::streamsize>(length));
  // A file that shrank while it was read would leave bytes of the buffer unset.
  if (in.bad() || static_cast<std::uint32_t>(in.gcount()) != length) {
    statusText = kCannotLoad;
    return false;
  }
  statusText = kNoErrors;
  return true;
}

std::uint32_t sidTune::readFileImage(const char* fileName) {
  status = false;
  // Directories, pipes and devices are not tune files; reading one could block
  // or measure a meaningless size. Opened without blocking, then tested.
  int fd = fileName == nullptr ? -1 : ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    statusText = kCannotOpen;
    return 0;
  }
  FileInput file(fd, info.st_size);
  std::istream in(&file);
  std::uint32_t length = 0;
  bool read = true;
  if (ppDecompress(in, image)) {
    length = static_cast<std::uint32_t>(ppDecompressedSize());
    statusText = ppStatusText();
  } else if (ppIsCompressed()) {
    statusText = ppStatusText();
    read = false;
  } else {
    read = readPlainFile(in, length);
  }
  ::close(fd);
  if (!read) return 0;
  status = true;
  if (length == 0) {
    statusText = kFileEmpty;
    status = false;
  }
  return length;
}

void sidTune::loadFromFile(const char* fileName) {
  std::uint32_t length = readFileImage(fileName);
  if (length == 0) {
    formatText = kNotAvailable;
    status = false;
    return;
  }
  if (!readHeader(image, length)) {
    formatText = kNotAvailable;
    statusText = kUnknownFormat;
    status = false;
    return;
  }
  acceptTune(length);
}

void sidTune::acceptTune(std::uint32_t length) {
  if (songs > kSpeedSongs) songs = kSpeedSongs;
  if (songs == 0) songs = 1;
  if (startSong == 0 || startSong > songs) startSong = 1;
  imageLength = length;
  dataLength = dataStart <= length ? length - dataStart : 0;
  // The image already is the object's own buffer, so keeping it needs no memory.
  statusText = kNoErrors;
  status = true;
}

bool sidTune::applyFixLoad() {
  if (dataStart > imageLength || imageLength - dataStart < 2) return false;
  loadAddress = static_cast<std::uint16_t>(loadAddress + 2);
  dataStart += 2;
  dataLength = imageLength - dataStart;
  return true;
}

bool sidTune::saveToFile(const char* fileName, bool overwrite) {
  if (!status) return false;
  if (fileName == nullptr || (!overwrite && isRegularFile(fileName))) {
    statusText = kCannotCreate;
    return false;
  }
  PathText target;
  PathText tempPath;
  struct stat existing;
  int fd = -1;
  if (!resolveSaveTarget(target, existing, fileName) ||
      (fd = createTempBeside(tempPath, target.text(), 0664)) < 0) {
    statusText = kCannotCreate;
    return false;
  }
  bool written = copyTargetMode(fd, existing) && writeHeader(fd, image);
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(tempPath.text());
    statusText = kWriteFailed;
    return false;
  }
  // Only a complete file takes the name, so the old contents survive any failure.
  bool renamed = overwrite ? ::rename(tempPath.text(), target.text()) == 0
                           : renameNoReplace(tempPath.text(), target.text());
  if (!renamed) {
    ::unlink(tempPath.text());
    statusText = kCannotCreate;
    return false;
  }
  statusText = kNoErrors;
  return true;
}

}  // namespace zoma
