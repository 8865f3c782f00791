/* A library preloaded (LD_PRELOAD) into the real zoma-update by the kill tests:
 * it counts the calls by which the process changes a file system, and stops
 * the process with a signal just before the chosen one is made. The count is
 * kept in the process, so a kill lands at the same change on a quiet machine
 * and on a busy one.
 *
 * Counted ("changes"): creating a file (open, openat, creat with O_CREAT),
 * mkdir, rmdir, unlink, remove, rename (every variant, and renameat2 through
 * syscall()), link, symlink, truncate, and every write to a regular file. A
 * write to a pipe or a terminal (the dialogue) is not a change.
 *
 * Set by the test in the tool's environment (read once, at load):
 *   ZOMA_KILL_AT_CHANGE   N >= 1: raise the signal just before change N; unset
 *                         or 0: never (the run is only counted)
 *   ZOMA_KILL_SIGNAL      the signal's number; SIGKILL when unset
 *   ZOMA_KILL_ONLY        "rename": count only renames; unset: every change
 *   ZOMA_KILL_COUNT_FILE  a file that gets the number of changes counted, in
 *                         decimal, when the process exits normally
 * A raised SIGINT goes to the tool's own handler, as a Ctrl-C there would. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long changesMade;
static long killAt;
static int killSignal = SIGKILL;
static int onlyRenames;
static char countFile[4096];

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

/* Makes the call with the same name further down the library list (libc's). */
#define FORWARD(type, name, ...)       \
  __typeof__(type) forward_;           \
  *(void **)&forward_ = next(name);    \
  return forward_(__VA_ARGS__)

/* Called before every change of the kind given; raises the signal before the
 * chosen one. errno is kept for the caller. */
static void change(int isRename) {
  if (onlyRenames && !isRename) return;
  ++changesMade;
  if (killAt > 0 && changesMade == killAt) raise(killSignal);
}

static int isRegularFile(int fd) {
  struct stat info;
  int saved = errno;
  int regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  errno = saved;
  return regular;
}

__attribute__((constructor)) static void readSettings(void) {
  const char *at = getenv("ZOMA_KILL_AT_CHANGE");
  const char *number = getenv("ZOMA_KILL_SIGNAL");
  const char *only = getenv("ZOMA_KILL_ONLY");
  const char *file = getenv("ZOMA_KILL_COUNT_FILE");
  if (at != NULL) killAt = strtol(at, NULL, 10);
  if (number != NULL) killSignal = (int)strtol(number, NULL, 10);
  onlyRenames = only != NULL && strcmp(only, "rename") == 0;
  if (file != NULL && strlen(file) < sizeof countFile) strcpy(countFile, file);
}

__attribute__((destructor)) static void writeCount(void) {
  if (countFile[0] == '\0') return;
  /* Written with the raw system calls: this library's own open would count. */
  int fd = (int)syscall(SYS_openat, AT_FDCWD, countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  int length = snprintf(text, sizeof text, "%ld\n", changesMade);
  if (syscall(SYS_write, fd, text, (size_t)length) != length) fprintf(stderr, "kill_at_change: count not written\n");
  syscall(SYS_close, fd);
}

static mode_t modeArgument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0);
  FORWARD(int (*)(const char *, int, mode_t), "open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0);
  FORWARD(int (*)(const char *, int, mode_t), "open64", path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0);
  FORWARD(int (*)(int, const char *, int, mode_t), "openat", dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0);
  FORWARD(int (*)(int, const char *, int, mode_t), "openat64", dir, path, flags, mode);
}

int creat(const char *path, mode_t mode) {
  change(0);
  FORWARD(int (*)(const char *, mode_t), "creat", path, mode);
}

int mkdir(const char *path, mode_t mode) {
  change(0);
  FORWARD(int (*)(const char *, mode_t), "mkdir", path, mode);
}

int mkdirat(int dir, const char *path, mode_t mode) {
  change(0);
  FORWARD(int (*)(int, const char *, mode_t), "mkdirat", dir, path, mode);
}

int rmdir(const char *path) {
  change(0);
  FORWARD(int (*)(const char *), "rmdir", path);
}

int unlink(const char *path) {
  change(0);
  FORWARD(int (*)(const char *), "unlink", path);
}

int unlinkat(int dir, const char *path, int flags) {
  change(0);
  FORWARD(int (*)(int, const char *, int), "unlinkat", dir, path, flags);
}

/* glibc's remove() calls unlink and rmdir inside the library, past any wrapper. */
int remove(const char *path) {
  change(0);
  FORWARD(int (*)(const char *), "remove", path);
}

int rename(const char *from, const char *to) {
  change(1);
  FORWARD(int (*)(const char *, const char *), "rename", from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  change(1);
  FORWARD(int (*)(int, const char *, int, const char *), "renameat", fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) {
  change(1);
  FORWARD(int (*)(int, const char *, int, const char *, unsigned int), "renameat2", fromDir, from, toDir, to,
                                                                                          flags);
}

int link(const char *from, const char *to) {
  change(0);
  FORWARD(int (*)(const char *, const char *), "link", from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  change(0);
  FORWARD(int (*)(int, const char *, int, const char *, int), "linkat", fromDir, from, toDir, to, flags);
}

int symlink(const char *target, const char *path) {
  change(0);
  FORWARD(int (*)(const char *, const char *), "symlink", target, path);
}

int truncate(const char *path, off_t length) {
  change(0);
  FORWARD(int (*)(const char *, off_t), "truncate", path, length);
}

int ftruncate(int fd, off_t length) {
  change(0);
  FORWARD(int (*)(int, off_t), "ftruncate", fd, length);
}

ssize_t write(int fd, const void *bytes, size_t count) {
  if (isRegularFile(fd)) change(0);
  FORWARD(ssize_t(*)(int, const void *, size_t), "write", fd, bytes, count);
}

ssize_t pwrite(int fd, const void *bytes, size_t count, off_t offset) {
  if (isRegularFile(fd)) change(0);
  FORWARD(ssize_t(*)(int, const void *, size_t, off_t), "pwrite", fd, bytes, count, offset);
}

ssize_t writev(int fd, const struct iovec *parts, int count) {
  if (isRegularFile(fd)) change(0);
  FORWARD(ssize_t(*)(int, const struct iovec *, int), "writev", fd, parts, count);
}

/* A caller may reach the kernel's calls directly. */
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  switch (number) {
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2: change(1); break;
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rmdir:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_link:
    case SYS_linkat:
    case SYS_symlink:
    case SYS_symlinkat: change(0); break;
    default: break;
  }
  FORWARD(long (*)(long, ...), "syscall", number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
