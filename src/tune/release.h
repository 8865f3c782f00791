#ifndef ZOMA_TUNE_RELEASE_H_
#define ZOMA_TUNE_RELEASE_H_

#include <cstdint>

namespace zoma {

// A collection release in tenths: major * 10 + one minor digit (2.3 is 23).
// 0 means that no release was found.
using Release = std::uint32_t;

// Releases at which the collection's rules changed.
// The update from 2.3 to 2.4 leaves blank CREDITS and FLAGS value lines unreported.
constexpr Release kRelease23 = 23;
constexpr Release kRelease24 = 24;
// From 3.9 on, tune files carry the version-2 flags and pages.
constexpr Release kFullFlagsRelease = 39;
// From 5.1 on, COPYRIGHT items are ignored and RELEASED records read "RELEASED: ".
constexpr Release kReleasedSince = 51;

// Converts "major.minor" (format "%d.%1u"); unreadable parts count as 0. Never fails.
Release parseRelease(const char* text);

// Writes "%d.%1u" of value / 10 and value % 10 into buffer (16 bytes hold every value).
void formatRelease(char* buffer, Release value);

// -1, 0 or 1 as a is below, equal to or above b.
int compareRelease(Release a, Release b);

}  // namespace zoma

#endif  // ZOMA_TUNE_RELEASE_H_
