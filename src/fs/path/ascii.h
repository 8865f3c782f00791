#ifndef ZOMA_FS_PATH_ASCII_H_
#define ZOMA_FS_PATH_ASCII_H_

namespace zoma {

// The whitespace of the POSIX locale: space, tab, LF, VT, FF, CR. The tool never
// changes its locale, so no other byte counts.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A to Z mapped to a to z; every other byte, those above 127 included, unchanged.
inline char foldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace zoma

#endif  // ZOMA_FS_PATH_ASCII_H_
