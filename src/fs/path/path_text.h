#ifndef ZOMA_FS_PATH_PATH_TEXT_H_
#define ZOMA_FS_PATH_PATH_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zoma {

// A path of at most 2047 bytes in fixed storage of 2048 bytes (NUL included).
// Nothing is ever written beyond the storage: a text that would not fit is refused
// whole, never cut into another path. Not copyable; local to one operation.
class PathText {
 public:
  static constexpr std::size_t kCapacity = 2048;

  PathText() { storage_[0] = '\0'; }
  // A copy of initial (null gives the empty text); a text that does not fit gives
  // the empty text and clears fits().
  explicit PathText(const char* initial);
  PathText(const PathText&) = delete;
  PathText& operator=(const PathText&) = delete;

  const char* text() const { return storage_; }
  // Writable storage of kCapacity bytes for callers that format into it.
  char* buffer() { return storage_; }
  bool empty() const { return storage_[0] == '\0'; }
  void clear() { storage_[0] = '\0'; }
  // Appends addition. Returns false, leaving the text unchanged, when the result
  // would exceed 2047 bytes.
  [[nodiscard]] bool append(const char* addition);
  // Replaces the text with printf-style output; false (and the empty text) when it
  // would not fit.
  [[nodiscard]] bool format(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
  // False once a constructor copy did not fit.
  bool fits() const { return fits_; }

 private:
  char storage_[kCapacity];
  bool fits_ = true;
};

// Splits a path on '/' and '\\' into its non-empty components and walks over them.
// The components live in the cursor's own copy of the path, so current() stays
// valid as long as the cursor exists.
class PathCursor {
 public:
  static constexpr int kCapacity = 2048;

  // Stands on the first component. An empty path, or one of more than 2047 bytes,
  // gives an invalid cursor without components.
  explicit PathCursor(const char* path);
  PathCursor(const PathCursor&) = delete;
  PathCursor& operator=(const PathCursor&) = delete;

  bool isValid() const { return length_ != 0; }
  // The current component; empty once past the last one or on an invalid cursor.
  const char* current() const { return storage_ + position_; }
  // Moves to the next component; false (past the last one) when there is none.
  bool next();
  void toLast() { position_ = last_ < 0 ? length_ : last_; }
  bool isLast() const { return last_ >= 0 && position_ == last_; }

 private:
  char storage_[kCapacity];
  int length_ = 0;
  int position_ = 0;
  int last_ = -1;
};

// Fills parent with all components of path but the last, joined by "/".
// False (parent empty) when path has fewer than two components, or when they
// do not fit.
[[nodiscard]] bool joinParent(PathText& parent, const char* path);

// Position in text after its last '/' (a backslash is an ordinary byte here).
const char* lastPathComponent(const char* text);

// The part of path before its last '/' ("" when it holds none, or only the
// one at its start), and the part after it (the whole path when it holds none).
std::string_view parentPart(std::string_view path);
std::string_view lastName(std::string_view path);
// The directory that holds path, as a path the disk reaches: parentPart,
// "." for a name alone, "/" for a name directly below the root.
std::string directoryOf(std::string_view path);

}  // namespace zoma

#endif  // ZOMA_FS_PATH_PATH_TEXT_H_
