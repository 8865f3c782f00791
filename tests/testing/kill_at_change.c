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
 *   ZOMA_KILL_AT_NAME     a file name: raise the signal just before the first
 *                         change that creates, renames to or removes a path
 *                         with this last component (counted or not)
 *   ZOMA_KILL_COUNT_FILE  a file that gets the number of changes counted, in
 *                         decimal, when the process exits normally
 *   ZOMA_KILL_CLOCK_STEP  nanoseconds: the monotonic clock (CLOCK_MONOTONIC
 *                         and its kin) reads a fixed start plus this much for
 *                         every change made so far (of any kind), so that
 *                         whatever the tool does after a time (committing a
 *                         group of changes) happens at the same change in
 *                         every run; unset: the real clock
 *   ZOMA_KILL_TRACE_DIR   a directory that gets, for every rename of a regular
 *                         file, a copy of the file as it was renamed ("1",
 *                         "2", ...) and a line "<number> <new path>" in
 *                         "index": every form a file took under its new name
 * A raised SIGINT goes to the tool's own handler, as a Ctrl-C there would.
 * Only calls that reach the C library through its exported names are seen:
 * files that the library opens for itself (fopen, iostreams) are not counted.
 * A child the process forks inherits the count and counts on by itself. */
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
#include <time.h>
#include <unistd.h>

static long changesMade;
static long allChanges;  /* of every kind, for the clock */
static long long clockStep;
static long killAt;
static int killSignal = SIGKILL;
static int onlyRenames;
static char countFile[4096];
static char traceDir[4096];
static char killName[256];
static long traced;

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

/* Makes the call with the same name further down the library list (libc's). */
#define FORWARD(type, name, ...)       \
  __typeof__(type) forward_;           \
  *(void **)&forward_ = next(name);    \
  return forward_(__VA_ARGS__)

/* True when path's last component is name. */
static int named(const char *path, const char *name) {
  const char *slash = strrchr(path, '/');
  return strcmp(slash != NULL ? slash + 1 : path, name) == 0;
}

/* Called before every change of the kind given, with the path it creates or
 * removes (NULL for a write); raises the signal before the chosen one. */
static void change(int isRename, const char *path) {
  if (killName[0] != '\0' && path != NULL && named(path, killName)) raise(killSignal);
  ++allChanges;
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
  const char *trace = getenv("ZOMA_KILL_TRACE_DIR");
  const char *name = getenv("ZOMA_KILL_AT_NAME");
  const char *step = getenv("ZOMA_KILL_CLOCK_STEP");
  if (step != NULL) clockStep = strtoll(step, NULL, 10);
  if (name != NULL && strlen(name) < sizeof killName) strcpy(killName, name);
  if (file != NULL && strlen(file) < sizeof countFile) strcpy(countFile, file);
  if (trace != NULL && strlen(trace) < sizeof traceDir - 32) strcpy(traceDir, trace);
}

/* The library's own files go through the raw system calls, which it does not
 * count. */
static int rawOpen(const char *path, int flags) {
  return (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0644);
}

static int rawWriteAll(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    long put = syscall(SYS_write, fd, bytes, count);
    if (put <= 0) return 0;
    bytes += put;
    count -= (size_t)put;
  }
  return 1;
}

/* Copies the file from, about to be renamed to to, into the trace. */
static void traceRename(const char *from, const char *to) {
  struct stat info;
  if (traceDir[0] == '\0' || stat(from, &info) != 0 || !S_ISREG(info.st_mode)) return;
  int saved = errno;
  char copyPath[4200], line[4200];
  snprintf(copyPath, sizeof copyPath, "%s/%ld", traceDir, ++traced);
  int in = rawOpen(from, O_RDONLY), out = rawOpen(copyPath, O_WRONLY | O_CREAT | O_TRUNC);
  char buffer[65536];
  long got = 0;
  while (in >= 0 && out >= 0 && (got = syscall(SYS_read, in, buffer, sizeof buffer)) > 0)
    if (!rawWriteAll(out, buffer, (size_t)got)) break;
  if (in >= 0) syscall(SYS_close, in);
  if (out >= 0) syscall(SYS_close, out);
  snprintf(copyPath, sizeof copyPath, "%s/index", traceDir);
  int index = rawOpen(copyPath, O_WRONLY | O_CREAT | O_APPEND);
  int length = snprintf(line, sizeof line, "%ld %s\n", traced, to);
  if (index < 0 || !rawWriteAll(index, line, (size_t)length)) fprintf(stderr, "kill_at_change: trace not written\n");
  if (index >= 0) syscall(SYS_close, index);
  errno = saved;
}

__attribute__((destructor)) static void writeCount(void) {
  if (countFile[0] == '\0') return;
  int fd = rawOpen(countFile, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return;
  char text[32];
  int length = snprintf(text, sizeof text, "%ld\n", changesMade);
  if (!rawWriteAll(fd, text, (size_t)length)) fprintf(stderr, "kill_at_change: count not written\n");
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
  if (flags & O_CREAT) change(0, path);
  FORWARD(int (*)(const char *, int, mode_t), "open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0, path);
  FORWARD(int (*)(const char *, int, mode_t), "open64", path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0, path);
  FORWARD(int (*)(int, const char *, int, mode_t), "openat", dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) change(0, path);
  FORWARD(int (*)(int, const char *, int, mode_t), "openat64", dir, path, flags, mode);
}

int creat(const char *path, mode_t mode) {
  change(0, path);
  FORWARD(int (*)(const char *, mode_t), "creat", path, mode);
}

int mkdir(const char *path, mode_t mode) {
  change(0, path);
  FORWARD(int (*)(const char *, mode_t), "mkdir", path, mode);
}

int mkdirat(int dir, const char *path, mode_t mode) {
  change(0, path);
  FORWARD(int (*)(int, const char *, mode_t), "mkdirat", dir, path, mode);
}

int rmdir(const char *path) {
  change(0, path);
  FORWARD(int (*)(const char *), "rmdir", path);
}

int unlink(const char *path) {
  change(0, path);
  FORWARD(int (*)(const char *), "unlink", path);
}

int unlinkat(int dir, const char *path, int flags) {
  change(0, path);
  FORWARD(int (*)(int, const char *, int), "unlinkat", dir, path, flags);
}

/* glibc's remove() calls unlink and rmdir inside the library, past any wrapper. */
int remove(const char *path) {
  change(0, path);
  FORWARD(int (*)(const char *), "remove", path);
}

int rename(const char *from, const char *to) {
  change(1, to);
  traceRename(from, to);
  FORWARD(int (*)(const char *, const char *), "rename", from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  change(1, to);
  if (fromDir == AT_FDCWD && toDir == AT_FDCWD) traceRename(from, to);
  FORWARD(int (*)(int, const char *, int, const char *), "renameat", fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) {
  change(1, to);
  if (fromDir == AT_FDCWD && toDir == AT_FDCWD) traceRename(from, to);
  FORWARD(int (*)(int, const char *, int, const char *, unsigned int), "renameat2", fromDir, from, toDir, to,
                                                                                          flags);
}

int link(const char *from, const char *to) {
  change(0, to);
  FORWARD(int (*)(const char *, const char *), "link", from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  change(0, to);
  FORWARD(int (*)(int, const char *, int, const char *, int), "linkat", fromDir, from, toDir, to, flags);
}

int symlink(const char *target, const char *path) {
  change(0, path);
  FORWARD(int (*)(const char *, const char *), "symlink", target, path);
}

int truncate(const char *path, off_t length) {
  change(0, path);
  FORWARD(int (*)(const char *, off_t), "truncate", path, length);
}

int ftruncate(int fd, off_t length) {
  change(0, NULL);
  FORWARD(int (*)(int, off_t), "ftruncate", fd, length);
}

ssize_t write(int fd, const void *bytes, size_t count) {
  if (isRegularFile(fd)) change(0, NULL);
  FORWARD(ssize_t(*)(int, const void *, size_t), "write", fd, bytes, count);
}

ssize_t pwrite(int fd, const void *bytes, size_t count, off_t offset) {
  if (isRegularFile(fd)) change(0, NULL);
  FORWARD(ssize_t(*)(int, const void *, size_t, off_t), "pwrite", fd, bytes, count, offset);
}

ssize_t writev(int fd, const struct iovec *parts, int count) {
  if (isRegularFile(fd)) change(0, NULL);
  FORWARD(ssize_t(*)(int, const struct iovec *, int), "writev", fd, parts, count);
}

static int isMonotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

/* The clock that moves with the changes, when asked for. */
static void changeClock(struct timespec *now) {
  long long nanoseconds = 1000000000000LL + (long long)allChanges * clockStep;
  now->tv_sec = (time_t)(nanoseconds / 1000000000LL);
  now->tv_nsec = (long)(nanoseconds % 1000000000LL);
}

int clock_gettime(clockid_t id, struct timespec *now) {
  if (clockStep > 0 && isMonotonic(id)) {
    changeClock(now);
    return 0;
  }
  FORWARD(int (*)(clockid_t, struct timespec *), "clock_gettime", id, now);
}

/* A caller may reach the kernel's calls directly. */
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  if (number == SYS_clock_gettime && clockStep > 0 && isMonotonic((clockid_t)a[0])) {
    changeClock((struct timespec *)a[1]);
    return 0;
  }
  switch (number) {
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2: change(1, NULL); break;
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rmdir:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_link:
    case SYS_linkat:
    case SYS_symlink:
    case SYS_symlinkat: change(0, NULL); break;
    default: break;
  }
  FORWARD(long (*)(long, ...), "syscall", number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
