#include "platform/win32/wide_path.h"

#include <cstdint>
#include <vector>

namespace zoma {
namespace {

// The code point at text[at] on, advancing at; false for bytes that are not
// the shortest UTF-8 form of a code point outside the surrogates.
bool decodeUtf8(std::string_view text, std::size_t& at, char32_t& point) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (more < 0 || text.size() - at <= static_cast<std::size_t>(more)) return false;
  point = more == 0 ? lead : lead & (0x3F >> more);
  for (int i = 1; i <= more; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return false;
    point = (point << 6) | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (point < kLeast[more] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
  at += static_cast<std::size_t>(more) + 1;
  return true;
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

// A device name: the part before the first dot, less trailing spaces, is one
// of Windows' reserved names. COM and LPT take a digit 1 to 9 or a
// superscript one, two or three.
bool isDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (sameIgnoringCase(base, device)) return true;
  }
  if (base.size() < 4 || !(sameIgnoringCase(base.substr(0, 3), "COM") || sameIgnoringCase(base.substr(0, 3), "LPT")))
    return false;
  std::string_view number = base.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A path taken apart: the root in the "\\?\" form ("\\?\C:", "\\?\UNC\srv\share",
// or empty for a relative path) and the names below it.
struct PathParts {
  std::wstring root;
  bool rooted = false;  // "\x": below the root of the base's drive
  std::vector<std::string_view> names;
};

bool isSlash(char c) { return c == '/' || c == '\\'; }
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits path into parts; false for a drive-relative path or a UNC path
// without its share.
bool partsOf(std::string_view path, PathParts& parts) {
  // \\server\share, or the same after "\\?\UNC\": both names belong to the root.
  std::size_t unc = std::string_view::npos;
  if (path.size() >= 4 && isSlash(path[0]) && isSlash(path[1]) && (path[2] == '?' || path[2] == '.') &&
      isSlash(path[3])) {
    path.remove_prefix(4);  // already "\\?\": the same path without it
    if (path.size() >= 4 && sameIgnoringCase(path.substr(0, 3), "UNC") && isSlash(path[3])) unc = 4;
  } else if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
    unc = 2;
  }
  // "/C:/x" is "C:/x": the form of an absolute path that code written for
  // POSIX makes by putting "/" in front ("/C:" alone, the drive's root).
  bool slashedDrive = unc == std::string_view::npos && path.size() >= 3 && isSlash(path[0]) &&
                      isDriveLetter(path[1]) && path[2] == ':' && (path.size() == 3 || isSlash(path[3]));
  if (slashedDrive) path.remove_prefix(1);
  std::size_t from = 0;
  if (unc != std::string_view::npos) {
    std::size_t server = path.find_first_of("/\\", unc);
    if (server == std::string_view::npos || server == unc) return false;
    std::size_t share = path.find_first_of("/\\", server + 1);
    if (share == server + 1) return false;
    std::size_t end = share == std::string_view::npos ? path.size() : share;
    std::wstring serverName, shareName;
    if (!wideFromUtf8(path.substr(unc, server - unc), serverName) ||
        !wideFromUtf8(path.substr(server + 1, end - server - 1), shareName))
      return false;
    parts.root = L"\\\\?\\UNC\\" + serverName + L"\\" + shareName;
    from = end;
  } else if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    if (!slashedDrive && (path.size() == 2 || !isSlash(path[2]))) return false;
    parts.root = L"\\\\?\\";
    parts.root += static_cast<wchar_t>(asciiUpper(path[0]));
    parts.root += L':';
    from = 3;
  } else if (!path.empty() && isSlash(path[0])) {
    parts.rooted = true;
  }
  while (from < path.size()) {
    std::size_t end = path.find_first_of("/\\", from);
    if (end == std::string_view::npos) end = path.size();
    if (end > from) parts.names.push_back(path.substr(from, end - from));
    from = end + 1;
  }
  return true;
}

// Applies names to the list below a root: "." stays, ".." goes up (never
// above the root); with check, a name Windows refuses fails.
bool applyNames(const std::vector<std::string_view>& names, bool check, std::vector<std::string>& into) {
  for (std::string_view name : names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!into.empty()) into.pop_back();
      continue;
    }
    if (check && windowsRefusesName(name)) return false;
    into.emplace_back(name);
  }
  return true;
}

}  // namespace

bool wideFromUtf8(std::string_view text, std::wstring& wide) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point;
    if (!decodeUtf8(text, at, point)) return false;
    if (point < 0x10000) {
      out += static_cast<wchar_t>(point);
    } else {
      point -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (point >> 10));
      out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
    }
  }
  wide = std::move(out);
  return true;
}

std::string utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t at = 0; at < wide.size(); ++at) {
    char32_t unit = static_cast<char16_t>(wide[at]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < wide.size()) {
      char32_t low = static_cast<char16_t>(wide[at + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++at;
        continue;
      }
    }
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  return out;
}

bool windowsRefusesName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    switch (c) {
      case '<': case '>': case ':': case '"': case '|': case '?': case '*': case '/': case '\\': return true;
      default: break;
    }
  }
  return isDeviceName(name);
}

bool longPathOf(std::string_view path, std::wstring_view directory, std::wstring& out) {
  PathParts own;
  if (!partsOf(path, own)) return false;
  std::wstring root = own.root;
  std::vector<std::string> names;
  if (root.empty()) {
    // Relative or rooted: the base directory gives the root, and its names
    // unless the path is rooted.
    PathParts base;
    std::string baseText = utf8FromWide(directory);
    if (!partsOf(baseText, base) || base.root.empty()) return false;
    root = base.root;
    if (!own.rooted && !applyNames(base.names, false, names)) return false;
  }
  if (!applyNames(own.names, true, names)) return false;
  std::wstring result = root;
  if (names.empty() && root.size() == 6) result += L'\\';  // "\\?\C:\": a drive's root
  for (const std::string& name : names) {
    std::wstring wide;
    if (!wideFromUtf8(name, wide)) return false;
    result += L'\\';
    result += wide;
  }
  out = std::move(result);
  return true;
}

std::string windowsPathText(std::string_view path) {
  bool slashedDrive = path.size() >= 3 && path[0] == '/' && isDriveLetter(path[1]) && path[2] == ':' &&
                      (path.size() == 3 || path[3] == '/');
  bool unc = path.size() >= 3 && path[0] == '/' && path[1] == '/' && !isSlash(path[2]);
  if (!slashedDrive && !unc) return std::string(path);
  std::string text(slashedDrive ? path.substr(1) : path);
  for (char& c : text) c = c == '/' ? '\\' : c;
  if (text.size() == 2) text += '\\';  // a drive alone is its root
  return text;
}

}  // namespace zoma
