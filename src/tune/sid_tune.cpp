#include "tune/sid_tune.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <new>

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

// The file that a save replaces. A symbolic link is followed, so that the link
// stays and the file it points at gets the new contents, as a write through the
// link would do. False when the path does not fit.
bool resolveSaveTarget(PathText& target, const char* fileName) {
  struct stat info;
  if (::lstat(fileName, &info) != 0 || !S_ISLNK(info.st_mode)) return target.append(fileName);
  char* real = ::realpath(fileName, nullptr);
  if (real == nullptr) return target.append(fileName);
  bool fits = target.append(real);
  ::free(real);
  return fits;
}

// Gives the temporary file the permission bits (and, where the process may, the
// owner) of the file it will replace. A new file keeps the bits it was created
// with: 0664 less the file-creation mask. False when the bits cannot be set.
bool copyTargetMode(int fd, const char* target) {
  struct stat existing;
  if (::stat(target, &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
  if (::fchmod(fd, existing.st_mode & 07777) != 0) return false;
  struct stat created;
  if (::fstat(fd, &created) == 0 &&
      (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
    // Only a privileged process can hand a file to another owner; the contents
    // matter more than the owner, so a refusal does not stop the save.
    int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
    (void)ignored;
  }
  return true;
}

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
  // or measure a meaningless size.
  if (fileName == nullptr || !isRegularFile(fileName)) {
    statusText = kCannotOpen;
    return 0;
  }
  std::ifstream in(fileName, std::ios::binary);
  if (!in.is_open()) {
    statusText = kCannotOpen;
    return 0;
  }
  std::uint32_t length = 0;
  if (ppDecompress(in, image)) {
    length = static_cast<std::uint32_t>(ppDecompressedSize());
    statusText = ppStatusText();
  } else if (ppIsCompressed()) {
    statusText = ppStatusText();
    return 0;
  } else if (!readPlainFile(in, length)) {
    return 0;
  }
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
  int fd = -1;
  if (!resolveSaveTarget(target, fileName) ||
      (fd = createTempBeside(tempPath, target.text(), 0664)) < 0) {
    statusText = kCannotCreate;
    return false;
  }
  bool written = copyTargetMode(fd, target.text()) && writeHeader(fd, image);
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
