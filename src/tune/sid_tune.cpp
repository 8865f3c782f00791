#include "tune/sid_tune.h"

#include <cstring>
#include <istream>
#include <new>
#include <streambuf>

#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/path/path_text.h"
#include "fs/publish.h"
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
// (kind kMissing otherwise). A symbolic link is followed, so that the link
// stays and the file it points at gets the new contents, as a write through the
// link would do. known: the entry's status (no link) when already read, which
// then needs no query. False when the path does not fit.
bool resolveSaveTarget(Disk& disk, PathText& target, EntryStatus& existing, const char* fileName,
                       const EntryStatus* known) {
  existing = known != nullptr ? *known : disk.status(fileName, false);
  if (existing.kind == EntryKind::kOther && disk.followLink(fileName, target))
    existing = disk.status(target.text(), false);
  else if (!target.append(fileName))
    return false;
  if (existing.kind != EntryKind::kRegular) existing.kind = EntryKind::kMissing;
  return true;
}

// Writes the tune through sidTune::writeHeader.
class TuneWriter : public FileWriter {
 public:
  TuneWriter(sidTune& tune, const std::uint8_t* image) : tune_(tune), image_(image) {}
  bool writeTo(OutputFile& out) override { return tune_.writeHeader(out, image_); }

 private:
  sidTune& tune_;
  const std::uint8_t* image_;
};

// The tune file as a stream for the loader and the PowerPacker decompressor,
// read straight from its descriptor: its size is known from the descriptor's
// status, so seeking costs no system call, and its first 16384 bytes (a whole
// tune, as a rule) come in with one read that serves both the decompressor's
// look at the magic and the loader's read of the whole file.
class FileInput : public std::streambuf {
 public:
  explicit FileInput(InputFile& file) : file_(file), size_(file.size()) {}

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
    if (offset >= size_) return 0;
    if (count > size_ - offset) count = size_ - offset;
    ReadCount got = file_.readAt(into, static_cast<std::size_t>(count), offset);
    return got > 0 ? got : 0;
  }

  InputFile& file_;
  off_type size_;
  off_type position_ = 0;
  off_type headLength_ = -1;
  char head_[kHeadBytes];
};

}  // namespace

sidTune::sidTune(Disk& disk, const char* fileName, Release collectionRelease)
    : collectionRelease(collectionRelease), image(nullptr), disk_(disk) {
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
  loadedEntryKnown_ = false;
  // Directories, pipes and devices are not tune files; reading one could block
  // or measure a meaningless size.
  FsStatus error;
  std::unique_ptr<InputFile> input = fileName == nullptr ? nullptr : disk_.openInput(fileName, error);
  if (!input) {
    statusText = kCannotOpen;
    return 0;
  }
  loadedFrom_.assign(fileName);
  loadedEntryKnown_ = input->entryStatus(loadedEntry_) && loadedEntry_.kind == EntryKind::kRegular;
  FileInput file(*input);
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
  if (fileName == nullptr || (!overwrite && isRegularFile(disk_, fileName))) {
    statusText = kCannotCreate;
    return false;
  }
  PathText target;
  EntryStatus existing;
  bool asLoaded = overwrite && loadedEntryKnown_ && loadedFrom_ == fileName;
  if (!resolveSaveTarget(disk_, target, existing, fileName, asLoaded ? &loadedEntry_ : nullptr)) {
    statusText = kCannotCreate;
    return false;
  }
  TuneWriter writer(*this, image);
  FsStatus error;
  // Only a complete file takes the name, so the old contents survive any failure.
  PublishResult result =
      publishFile(disk_, target.text(), overwrite ? PublishMode::kReplace : PublishMode::kNewFile,
                  existing.kind == EntryKind::kRegular ? &existing : nullptr, writer, error);
  statusText = result == PublishResult::kDone          ? kNoErrors
               : result == PublishResult::kWriteFailed ? kWriteFailed
                                                       : kCannotCreate;
  return result == PublishResult::kDone;
}

}  // namespace zoma
