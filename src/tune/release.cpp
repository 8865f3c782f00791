/*
 * Converts releases between text and tenths, and orders them.
 */
#include "tune/release.h"

#include <cstdio>

namespace zoma {

// Only one minor digit is read, so "5.14" gives 51; "3" gives 30.
Release parseRelease(const char* text) {
  int major = 0;
  unsigned minor = 0;
  std::sscanf(text, "%d.%1u", &major, &minor);
  return static_cast<Release>(major) * 10u + minor % 10u;
}

void formatRelease(char* buffer, Release value) {
  std::snprintf(buffer, 16, "%d.%1u", static_cast<int>(value / 10u), value % 10u);
}

int compareRelease(Release a, Release b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace zoma
