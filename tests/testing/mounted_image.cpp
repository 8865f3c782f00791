/*
 * Makes an empty file system in an image file, mounts it through a FUSE program and releases it
 * again. The constructor does everything: it checks what the machine offers, formats the image,
 * mounts it and then starts the guard process. A step that fails leaves its explanation in reason_
 * and stops the steps after it, so nothing is thrown here. The end of the file holds the switch
 * for full-size tests and a scoped change of TMPDIR.
 */
#include "testing/mounted_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace zoma::testing {
namespace {

// The bound for each single command, not for the whole setup; runToLog kills a program that
// exceeds it and gives -1.
constexpr int kCommandSeconds = 120;

struct FsTools {
  const char* format;   // program that writes the empty file system
  const char* formatArgs;
  const char* mounter;  // FUSE program that serves it
  const char* package;  // Debian packages of both
  bool needsLoop;       // the mounter wants a block device, not a file
};

FsTools toolsFor(FsType type) {
  switch (type) {
    case FsType::kExfat:
      return {"mkfs.exfat", "", "mount.exfat-fuse", "exfatprogs, exfat-fuse", true};
    case FsType::kFat32:
      return {"mkfs.vfat", "-F 32", "fusefat", "dosfstools, fusefat", false};
    case FsType::kNtfs:
      return {"mkntfs", "-F -Q -q", "ntfs-3g", "ntfs-3g", false};
  }
  // Reached only by a value outside the enumerators; its pointers are all null.
  return {};
}

// The program's full path from PATH and the system directories (the sbin ones
// are often missing from PATH); empty when it is nowhere.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // PATH comes first, so a program found there wins over one in the system directories.
  std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Splits at whitespace without any quoting: "-F -Q -q" gives three words, but a path with a blank
// in it would come apart too.
std::vector<std::string> split(const std::string& args) {
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

const char* fsName(FsType type) {
  switch (type) {
    case FsType::kExfat: return "exfat";
    case FsType::kFat32: return "fat32";
    case FsType::kNtfs: return "ntfs";
  }
  return "?";
}

MountedImage::MountedImage(FsType type, int sizeMiB)
    : type_(type), image_(dir_ / "fs.img"), mountPoint_(dir_ / "mnt") {
  // mount() runs only after prepare() succeeded; the general text is used only when neither gave a
  // reason.
  if ((!prepare(sizeMiB) || !mount()) && reason_.empty()) reason_ = "the image could not be mounted";
  // A failure after the loop device was attached also needs the guard, hence the test on
  // loopDevice_ besides mounted_.
  if (mounted_ || !loopDevice_.empty()) guard_.start(dir_.path(), mountPoint_, loopDevice_);
}

MountedImage::~MountedImage() {
  if (mounted_ || !loopDevice_.empty()) releaseMount(mountPoint_, loopDevice_, true);
}

// Checks the user, the FUSE device and the programs before it creates anything, so a machine that
// lacks one of them gets a precise reason.
bool MountedImage::prepare(int sizeMiB) {
  if (::geteuid() != 0) {
    reason_ = std::string("mounting the ") + fsName(type_) + " image needs root (running as uid " +
              std::to_string(::geteuid()) + ")";
    return false;
  }
  int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    reason_ = std::string("no usable /dev/fuse: ") + std::strerror(errno);
    return false;
  }
  ::close(fuse);
  FsTools tools = toolsFor(type_);
  std::vector<std::string> programs = {tools.format, tools.mounter};
  if (tools.needsLoop) programs.push_back("losetup");
  for (const std::string& program : programs) {
    if (findProgram(program).empty()) {
      reason_ = program + " not found (Debian packages: " + tools.package + ")";
      return false;
    }
  }
  int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Widened before the shift, so that 4096 MiB becomes 4294967296 bytes instead of overflowing an
  // int.
  bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(sizeMiB) << 20) == 0;
  if (fd >= 0) ::close(fd);
  if (!sized || ::mkdir(mountPoint_.c_str(), 0755) != 0) {
    reason_ = "cannot create the image file or mount point in " + dir_.path() + ": " + std::strerror(errno);
    return false;
  }
  return run(tools.format, std::string(tools.formatArgs) + " " + image_);
}

bool MountedImage::mount() {
  FsTools tools = toolsFor(type_);
  std::string source = image_;
  if (tools.needsLoop) {
    if (!run("losetup", "-f --show " + image_, &loopDevice_)) return false;
    // losetup prints the device name with a newline, which must go before the name can be opened
    // or passed on.
    while (!loopDevice_.empty() && std::isspace(static_cast<unsigned char>(loopDevice_.back())))
      loopDevice_.pop_back();
    source = loopDevice_;
  }
  std::string options = type_ == FsType::kFat32 ? "-o rw+ " : type_ == FsType::kNtfs ? "-o permissions " : "";
  if (!run(tools.mounter, options + source + " " + mountPoint_)) return false;
  if (!isMountPoint(mountPoint_)) {
    reason_ = std::string(tools.mounter) + " exited without mounting " + mountPoint_;
    return false;
  }
  // Set before the write probe, so that a mount which turns out not to be writable is still
  // released by the destructor.
  mounted_ = true;
  std::string probe = mountPoint_ + "/probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::close(fd) != 0 || ::unlink(probe.c_str()) != 0) {
    reason_ = std::string("the mounted ") + fsName(type_) + " image is not writable: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Runs program to its end and hands out what it printed, both streams together. A program that is
// not found counts as status 127 without being started. The first reason recorded is kept.
bool MountedImage::run(const std::string& program, const std::string& args, std::string* output) {
  std::string binary = findProgram(program);
  std::vector<std::string> argv = split(args);
  argv.insert(argv.begin(), binary);
  std::string log = dir_ / (program + ".log");
  int status = binary.empty() ? 127 : runToLog(argv, log, kCommandSeconds);
  std::string printed = readFile(log);
  if (output != nullptr) *output = printed;
  if (status == 0) return true;
  if (reason_.empty())
    reason_ = program + " " + args + " failed (status " + std::to_string(status) + "): " + printed;
  return false;
}

bool fullSizeFsTests() {
  const char* value = std::getenv("ZOMA_LARGE_FS_TEST");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

ScopedTempBase::ScopedTempBase(const std::string& base) {
  const char* previous = std::getenv("TMPDIR");
  hadValue_ = previous != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv gave.
  if (hadValue_) previous_ = previous;
  ::setenv("TMPDIR", base.c_str(), 1);
}

// An unset TMPDIR is unset again rather than left empty. Nested objects must end in reverse order,
// or an outer value is restored too early.
ScopedTempBase::~ScopedTempBase() {
  if (hadValue_) ::setenv("TMPDIR", previous_.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

}  // namespace zoma::testing
