/*
 * Puts an unnamed temporary file in place of a standard descriptor while an object lives, then
 * puts the saved one back. The swap happens beneath stdio, so buffers are flushed or dropped at
 * each switch; otherwise text would end up on the wrong side.
 */
#include "testing/captured_output.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zoma::testing {
namespace {

std::FILE* streamOf(int fd) { return fd == 1 ? stdout : stderr; }

// A file of no name, removed once closed.
int anonymousFile() {
  char name[] = "/tmp/zoma-captured-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  ::unlink(name);
  return fd;
}

}  // namespace

CapturedOutput::CapturedOutput(int fd) : fd_(fd), saved_(::dup(fd)), file_(anonymousFile()) {
  std::fflush(streamOf(fd_));
  ::dup2(file_, fd_);
}

CapturedOutput::~CapturedOutput() {
  std::fflush(streamOf(fd_));
  ::dup2(saved_, fd_);
  ::close(saved_);
  ::close(file_);
}

std::string CapturedOutput::text() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string out;
  char block[4096];
  for (off_t at = 0;;) {
    // pread() leaves alone the offset shared with the captured descriptor, so later output still
    // goes to the end.
    ssize_t got = ::pread(file_, block, sizeof block, at);
    if (got <= 0) return out;
    out.append(block, static_cast<std::size_t>(got));
    at += got;
  }
}

FedInput::FedInput(const std::string& text) : saved_(::dup(0)) {
  int file = anonymousFile();
  // pwrite() leaves the offset at 0, where reading of the new input begins.
  if (::pwrite(file, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  ::dup2(file, 0);
  ::close(file);
  // What stdio read ahead, and its end-of-file mark, belong to the input before.
  __fpurge(stdin);
  std::clearerr(stdin);
}

FedInput::~FedInput() {
  ::dup2(saved_, 0);
  ::close(saved_);
  __fpurge(stdin);
  std::clearerr(stdin);
}

}  // namespace zoma::testing
