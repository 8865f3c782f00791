// crashfs: a FUSE file system for power-cut tests, never installed or shipped.
//
//   crashfs [-o cut_at=N] [-o no_links] [-o write_through] BACKING MOUNTPOINT
//
// Every call goes through to the directory BACKING, which stands for what the
// device holds, except file data: what is written stays in this process's
// memory (readers see it) until the file is fsynced, as with any FUSE driver,
// which neither syncfs nor sync() reaches. Entries (creates, renames, unlinks,
// directories, links) reach BACKING at once.
//
// Each change (a create, write, truncate, rename, unlink, link, symlink, mkdir
// or rmdir) is counted; the change numbered cut_at is not made but cuts the
// power: the data not yet synced is dropped and every later call fails with
// EIO, so that BACKING stays as the cut left it. Unmounting drops unsynced data
// too, as pulling the drive out does. no_links refuses hard links with EPERM,
// as FAT and exFAT do. write_through stores every write at once, as a drive
// whose every change is durable: a cut then only stops the run, as a kill does.
//
// The file ".crashfs" in the root, which no listing shows, reads as
// "changes N\npower on\n" (or "power cut"); writing "cut" to it cuts the power.
// Calls on it are not counted and work after a cut.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "held_files.h"

namespace crashfs {
namespace {

constexpr char kControl[] = "/.crashfs";

struct Options {
  long cutAt = 0;
  int noLinks = 0;
  int writeThrough = 0;
  char* backing = nullptr;
};

struct State {
  std::string backing;  // absolute, no trailing slash
  Options options;
  long changes = 0;
  bool cut = false;
  HeldFiles held;
};

State& state() {
  static State s;
  return s;
}

std::string real(const char* path) { return state().backing + path; }
bool isControl(const char* path) { return std::strcmp(path, kControl) == 0; }

void cutPower() {
  state().cut = true;
  state().held.dropAll();
}

// Counts a change; false (the power now cut) when it is the one to cut at or
// the power is off already.
bool change() {
  State& s = state();
  if (s.cut) return false;
  ++s.changes;
  if (s.options.cutAt > 0 && s.changes >= s.options.cutAt) {
    cutPower();
    return false;
  }
  return true;
}

int fail() { return -errno; }

std::string controlText() {
  return "changes " + std::to_string(state().changes) + "\npower " + (state().cut ? "cut" : "on") + "\n";
}

// The held size stands in for the backing file's.
void showHeld(struct stat* st) {
  if (!S_ISREG(st->st_mode)) return;
  if (const std::string* held = state().held.find(st->st_ino)) {
    st->st_size = static_cast<off_t>(held->size());
    st->st_blocks = (st->st_size + 511) / 512;
  }
}

void* init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->hard_remove = 1;  // an unlinked open file keeps no hidden name
  cfg->direct_io = 1;    // every read and write comes here, none from the page cache
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (isControl(path)) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(controlText().size());
    return 0;
  }
  if (state().cut) return -EIO;
  int done = fi != nullptr ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(real(path).c_str(), st);
  if (done != 0) return fail();
  showHeld(st);
  return 0;
}

int readlink(const char* path, char* buffer, size_t size) {
  if (state().cut) return -EIO;
  ssize_t got = ::readlink(real(path).c_str(), buffer, size - 1);
  if (got < 0) return fail();
  buffer[got] = '\0';
  return 0;
}

int mknod(const char* path, mode_t mode, dev_t device) {
  if (!change()) return -EIO;
  return ::mknod(real(path).c_str(), mode, device) == 0 ? 0 : fail();
}

int mkdir(const char* path, mode_t mode) {
  if (!change()) return -EIO;
  return ::mkdir(real(path).c_str(), mode) == 0 ? 0 : fail();
}

// When the last name of a file goes away its held data can never be read again
// (and the backing file system may give its inode number to a new file).
int unlink(const char* path) {
  if (!change()) return -EIO;
  std::string target = real(path);
  struct stat st;
  bool known = ::lstat(target.c_str(), &st) == 0;
  if (::unlink(target.c_str()) != 0) return fail();
  if (known && S_ISREG(st.st_mode) && st.st_nlink <= 1) state().held.forget(st.st_ino);
  return 0;
}

int rmdir(const char* path) {
  if (!change()) return -EIO;
  return ::rmdir(real(path).c_str()) == 0 ? 0 : fail();
}

int symlink(const char* to, const char* path) {
  if (!change()) return -EIO;
  return ::symlink(to, real(path).c_str()) == 0 ? 0 : fail();
}

int rename(const char* from, const char* to, unsigned int flags) {
  if (!change()) return -EIO;
  std::string source = real(from), target = real(to);
  struct stat replaced, moved;
  bool replaces = (flags & RENAME_EXCHANGE) == 0 && ::lstat(target.c_str(), &replaced) == 0 &&
                  ::lstat(source.c_str(), &moved) == 0 && replaced.st_ino != moved.st_ino;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) != 0) return fail();
  if (replaces && S_ISREG(replaced.st_mode) && replaced.st_nlink <= 1) state().held.forget(replaced.st_ino);
  return 0;
}

int link(const char* from, const char* to) {
  if (state().cut) return -EIO;
  if (state().options.noLinks) return -EPERM;
  if (!change()) return -EIO;
  return ::link(real(from).c_str(), real(to).c_str()) == 0 ? 0 : fail();
}

int chmod(const char* path, mode_t mode, fuse_file_info*) {
  if (state().cut) return -EIO;
  return ::chmod(real(path).c_str(), mode) == 0 ? 0 : fail();
}

int chown(const char* path, uid_t owner, gid_t group, fuse_file_info*) {
  if (state().cut) return -EIO;
  return ::lchown(real(path).c_str(), owner, group) == 0 ? 0 : fail();
}

// Sets the held length of the open backing file fd.
int resizeHeld(int fd, off_t size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail();
  std::string* held = state().held.hold(st.st_ino, fd);
  if (held == nullptr) return fail();
  held->resize(static_cast<size_t>(size));
  return state().options.writeThrough ? -state().held.store(st.st_ino, fd) : 0;
}

int truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (isControl(path)) return 0;
  if (!change()) return -EIO;
  if (fi != nullptr) return resizeHeld(static_cast<int>(fi->fh), size);
  int fd = ::open(real(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail();
  int result = resizeHeld(fd, size);
  ::close(fd);
  return result;
}

// Opens the backing file for reading and writing whatever the caller asked
// (held data is read from it, and stored into it by an fsync through any
// descriptor); O_TRUNC empties the held data, not the backing file, and
// counts as a change.
int openBacking(const char* path, int flags, mode_t mode, fuse_file_info* fi) {
  int own = (flags & ~(O_TRUNC | O_APPEND | O_ACCMODE)) | O_CLOEXEC;
  int fd = ::open(real(path).c_str(), own | O_RDWR, mode);
  if (fd < 0 && (flags & O_ACCMODE) == O_RDONLY) fd = ::open(real(path).c_str(), own | O_RDONLY, mode);
  if (fd < 0) return fail();
  fi->fh = static_cast<uint64_t>(fd);
  if ((flags & O_TRUNC) == 0) return 0;
  int result = change() ? resizeHeld(fd, 0) : -EIO;
  if (result != 0) {
    ::close(fd);
    fi->fh = 0;
  }
  return result;
}

int open(const char* path, fuse_file_info* fi) {
  if (isControl(path)) {
    fi->direct_io = 1;
    return 0;
  }
  if (state().cut) return -EIO;
  return openBacking(path, fi->flags, 0, fi);
}

int create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (!change()) return -EIO;
  return openBacking(path, fi->flags | O_CREAT, mode, fi);
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (isControl(path)) {
    std::string text = controlText();
    if (offset >= static_cast<off_t>(text.size())) return 0;
    size_t count = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, count);
    return static_cast<int>(count);
  }
  if (state().cut) return -EIO;
  int fd = static_cast<int>(fi->fh);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail();
  if (const std::string* held = state().held.find(st.st_ino)) {
    if (offset >= static_cast<off_t>(held->size())) return 0;
    size_t count = std::min(size, held->size() - static_cast<size_t>(offset));
    std::memcpy(buffer, held->data() + offset, count);
    return static_cast<int>(count);
  }
  ssize_t got = ::pread(fd, buffer, size, offset);
  return got < 0 ? fail() : static_cast<int>(got);
}

int write(const char* path, const char* bytes, size_t size, off_t offset, fuse_file_info* fi) {
  if (isControl(path)) {
    if (std::string(bytes, size).starts_with("cut")) cutPower();
    return static_cast<int>(size);
  }
  if (!change()) return -EIO;
  int fd = static_cast<int>(fi->fh);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail();
  std::string* held = state().held.hold(st.st_ino, fd);
  if (held == nullptr) return fail();
  size_t end = static_cast<size_t>(offset) + size;
  if (held->size() < end) held->resize(end);
  held->replace(static_cast<size_t>(offset), size, bytes, size);
  if (state().options.writeThrough) {
    if (int error = state().held.store(st.st_ino, fd)) return -error;
  }
  return static_cast<int>(size);
}

int statfs(const char*, struct statvfs* info) {
  if (state().cut) return -EIO;
  return ::statvfs(state().backing.c_str(), info) == 0 ? 0 : fail();
}

int flush(const char* path, fuse_file_info*) { return isControl(path) || !state().cut ? 0 : -EIO; }

int release(const char* path, fuse_file_info* fi) {
  if (!isControl(path) && fi->fh != 0) ::close(static_cast<int>(fi->fh));
  return 0;
}

int fsync(const char* path, int, fuse_file_info* fi) {
  if (isControl(path)) return 0;
  if (state().cut) return -EIO;
  int fd = static_cast<int>(fi->fh);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail();
  int error = state().held.store(st.st_ino, fd);
  return -error;
}

int opendir(const char* path, fuse_file_info* fi) {
  if (state().cut) return -EIO;
  DIR* dir = ::opendir(real(path).c_str());
  if (dir == nullptr) return fail();
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  if (state().cut) return -EIO;
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(dir);
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    struct stat st;
    std::memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) return 0;
  }
  return errno == 0 ? 0 : fail();
}

int releasedir(const char*, fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

// Entries reach the backing directory at once; syncing them stores nothing more.
int fsyncdir(const char*, int, fuse_file_info*) { return state().cut ? -EIO : 0; }

int access(const char* path, int mode) {
  if (isControl(path)) return 0;
  if (state().cut) return -EIO;
  return ::access(real(path).c_str(), mode) == 0 ? 0 : fail();
}

int utimens(const char* path, const timespec times[2], fuse_file_info*) {
  if (state().cut) return -EIO;
  return ::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

fuse_operations operations() {
  fuse_operations ops;
  std::memset(&ops, 0, sizeof ops);
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = readlink;
  ops.mknod = mknod;
  ops.mkdir = mkdir;
  ops.unlink = unlink;
  ops.rmdir = rmdir;
  ops.symlink = symlink;
  ops.rename = rename;
  ops.link = link;
  ops.chmod = chmod;
  ops.chown = chown;
  ops.truncate = truncate;
  ops.open = open;
  ops.create = create;
  ops.read = read;
  ops.write = write;
  ops.statfs = statfs;
  ops.flush = flush;
  ops.release = release;
  ops.fsync = fsync;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.releasedir = releasedir;
  ops.fsyncdir = fsyncdir;
  ops.access = access;
  ops.utimens = utimens;
  return ops;
}

// The first word that is no option is the backing directory; the rest goes to FUSE.
int takeArgument(void* data, const char* arg, int key, fuse_args*) {
  auto* options = static_cast<Options*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && options->backing == nullptr) {
    options->backing = ::strdup(arg);
    return 0;
  }
  return 1;
}

}  // namespace
}  // namespace crashfs

int main(int argc, char** argv) {
  using crashfs::Options;
  static const fuse_opt kOptions[] = {
      {"cut_at=%ld", offsetof(Options, cutAt), 0},
      {"no_links", offsetof(Options, noLinks), 1},
      {"write_through", offsetof(Options, writeThrough), 1},
      FUSE_OPT_END,
  };
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  crashfs::State& s = crashfs::state();
  if (fuse_opt_parse(&args, &s.options, kOptions, crashfs::takeArgument) != 0) return 2;
  char resolved[PATH_MAX];
  if (s.options.backing == nullptr || ::realpath(s.options.backing, resolved) == nullptr) {
    std::fprintf(stderr, "usage: crashfs [-o cut_at=N] [-o no_links] [-o write_through] BACKING MOUNTPOINT\n");
    return 2;
  }
  s.backing = resolved;
  if (s.backing == "/") s.backing.clear();
  // One thread: the changes are counted, and the power cut, in the order they come.
  fuse_opt_add_arg(&args, "-s");
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, "fsname=crashfs,subtype=crashfs");
  fuse_operations ops = crashfs::operations();
  int status = fuse_main(args.argc, args.argv, &ops, nullptr);
  fuse_opt_free_args(&args);
  std::free(s.options.backing);
  return status;
}
