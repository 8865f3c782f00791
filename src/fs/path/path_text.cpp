/*
 * Builds and takes apart paths in fixed buffers, without allocating except in directoryOf.
 * PathText refuses whatever would not fit, and PathCursor cuts its own copy of a path into
 * components that joinParent puts together again with "/". The cursor splits on both slashes,
 * while the functions below joinParent look for '/' alone.
 */
#include "fs/path/path_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zoma {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

PathText::PathText(const char* initial) {
  storage_[0] = '\0';
  if (initial != nullptr) fits_ = append(initial);
}

bool PathText::append(const char* addition) {
  std::size_t used = std::strlen(storage_);
  std::size_t extra = std::strlen(addition);
  // Neither length counts the NUL, so a sum of 2047 still fits and 2048 is refused.
  if (used + extra >= kCapacity) return false;
  std::memcpy(storage_ + used, addition, extra + 1);
  return true;
}

bool PathText::format(const char* pattern, ...) {
  std::va_list args;
  va_start(args, pattern);
  int written = std::vsnprintf(storage_, kCapacity, pattern, args);
  va_end(args);
  // vsnprintf returns the length the whole output needs, so 2048 or more means the storage holds a
  // cut text, which is dropped.
  if (written < 0 || static_cast<std::size_t>(written) >= kCapacity) {
    storage_[0] = '\0';
    return false;
  }
  return true;
}

PathCursor::PathCursor(const char* path) {
  storage_[0] = '\0';
  std::size_t n = std::strlen(path);
  if (n == 0 || n >= static_cast<std::size_t>(kCapacity)) return;
  int start = -1;
  // Separators become NULs, so each component is a C string in place. For "a//b/" the components
  // start at 0 and 3, last_ ends as 3 and length_ is 5.
  for (std::size_t i = 0; i < n; ++i) {
    if (isSeparator(path[i])) {
      if (start >= 0) last_ = start;
      storage_[i] = '\0';
      start = -1;
    } else {
      if (start < 0) start = static_cast<int>(i);
      storage_[i] = path[i];
    }
  }
  if (start >= 0) last_ = start;
  length_ = static_cast<int>(n);
  storage_[length_] = '\0';
  while (position_ < length_ && storage_[position_] == '\0') ++position_;
}

bool PathCursor::next() {
  // A NUL here means an invalid cursor or one past its end; the position then stays put.
  if (storage_[position_] == '\0') return false;
  while (position_ < length_ && storage_[position_] != '\0') ++position_;
  if (position_ >= length_) return false;
  while (position_ < length_ && storage_[position_] == '\0') ++position_;
  return position_ < length_;
}

bool joinParent(PathText& parent, const char* path) {
  parent.clear();
  PathCursor cursor(path);
  // The last test catches a path of separators only, which is valid but has no component.
  if (!cursor.isValid() || cursor.isLast() || *cursor.current() == '\0') return false;
  bool fits = parent.append(cursor.current());
  while (fits && cursor.next() && !cursor.isLast()) fits = parent.append("/") && parent.append(cursor.current());
  if (!fits) parent.clear();
  return fits;
}

const char* lastPathComponent(const char* text) {
  const char* slash = std::strrchr(text, '/');
  return slash == nullptr ? text : slash + 1;
}

std::string_view parentPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return path.substr(0, slash == std::string_view::npos ? 0 : slash);
}

std::string directoryOf(std::string_view path) {
  std::string_view parent = parentPart(path);
  if (!parent.empty()) return std::string(parent);
  // parentPart gives "" both for "a" and for "/a"; the first byte tells "." from "/".
  return !path.empty() && path[0] == '/' ? std::string("/") : std::string(".");
}

std::string_view lastName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace zoma
