#ifndef ZOMA_ARCHIVE_ENTRY_NAME_H_
#define ZOMA_ARCHIVE_ENTRY_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zoma {

// The longest name of one component (what every file system a collection
// lives on takes) and of a whole entry path that the tool unpacks.
constexpr std::size_t kLongestEntryComponent = 255;
constexpr std::size_t kLongestEntryPath = 1024;

// The path an entry is unpacked to, relative to the archive's top, from its
// name as the archive stores it: every component is kept byte for byte; empty
// and "." components (the "./" that tar puts first, the '/' that ends a
// directory's name) are dropped, so the top itself is the empty path.
// False, with why set to a phrase that names the entry, when the name is
// absolute, climbs with "..", holds a backslash (which the script's paths take
// for a separator) or is too long.
bool entryPath(std::string_view stored, std::string& path, std::string& why);

// The path with its ASCII letters in lower case: two paths that fold to the
// same name one entry where letter case is not told apart.
std::string foldedPath(std::string_view path);

// A name as it may appear in a one-line message: control bytes, which could
// end the line or move the cursor, are shown as \xNN.
std::string shownName(std::string_view name);

// "entry ``name''" with the name shown as above.
std::string entryNamed(std::string_view name);

}  // namespace zoma

#endif  // ZOMA_ARCHIVE_ENTRY_NAME_H_
