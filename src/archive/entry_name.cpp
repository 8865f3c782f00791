/*
 * Rebuilds an entry's stored name component by component into a relative path, and prepares names
 * for comparison and for messages. A refusal that quotes the name does so through entryNamed, and
 * so through shownName; one about length states only the limit.
 */
#include "archive/entry_name.h"

#include <cstdio>

namespace zoma {

bool entryPath(std::string_view stored, std::string& path, std::string& why) {
  path.clear();
  if (stored.empty()) {
    why = "an entry has no name";
    return false;
  }
  if (stored.front() == '/') {
    why = entryNamed(stored) + " has an absolute path";
    return false;
  }
  if (stored.find('\\') != std::string_view::npos) {
    why = entryNamed(stored) + " has a backslash in its name";
    return false;
  }
  if (stored.size() > kLongestEntryPath) {
    why = "an entry has a name longer than " + std::to_string(kLongestEntryPath) + " bytes";
    return false;
  }
  // With no slash left, start ends at size() + 1 and the loop stops. "./a//b/" yields ".", "a",
  // "", "b", "" and so the path "a/b".
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t slash = stored.find('/', start);
    if (slash == std::string_view::npos) slash = stored.size();
    std::string_view component = stored.substr(start, slash - start);
    start = slash + 1;
    if (component.empty() || component == ".") continue;
    // On this refusal path may already hold the components before it.
    if (component == "..") {
      why = entryNamed(stored) + " climbs out of the update directory";
      return false;
    }
    if (component.size() > kLongestEntryComponent) {
      why = "an entry has a name of more than " + std::to_string(kLongestEntryComponent) + " bytes in its path";
      return false;
    }
    if (!path.empty()) path += '/';
    path += component;
  }
  return true;
}

std::string foldedPath(std::string_view path) {
  std::string folded(path);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string shownName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below;
    // unsigned, they pass through unescaped.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

std::string entryNamed(std::string_view name) { return "entry ``" + shownName(name) + "''"; }

}  // namespace zoma
