#ifndef ZOMA_DRIVER_RELEASE_H_
#define ZOMA_DRIVER_RELEASE_H_

#include <cstdint>

namespace zoma {

// A collection release in tenths: major * 10 + one minor digit (2.3 is 23).
// 0 means that no release was found.
using Release = std::uint32_t;

// The release of the user's collection, read once before the command loop;
// 0 when the documentation file is missing or names no usable release.
extern Release collectionRelease;

// Converts "major.minor" (format "%d.%1u"); unreadable parts count as 0. Never fails.
Release parseRelease(const char* text);

// Writes "%d.%1u" of value / 10 and value % 10 into buffer (16 bytes hold every value).
void formatRelease(char* buffer, Release value);

// -1, 0 or 1 as a is below, equal to or above b.
int compareRelease(Release a, Release b);

}  // namespace zoma

#endif  // ZOMA_DRIVER_RELEASE_H_
