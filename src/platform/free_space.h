#ifndef ZOMA_PLATFORM_FREE_SPACE_H_
#define ZOMA_PLATFORM_FREE_SPACE_H_

#include <cstdint>

namespace zoma {

// Puts into bytes the room an unprivileged process may still fill on the
// drive that holds path; false when the system cannot tell.
bool freeBytes(const char* path, std::uint64_t& bytes);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_FREE_SPACE_H_
