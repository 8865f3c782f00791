/*
 * Relies on localtime_r, which fills the caller's struct and returns null on failure.
 */
#include "platform/local_time.h"

#include <time.h>

namespace zoma {

bool localTime(std::time_t when, std::tm& local) { return ::localtime_r(&when, &local) != nullptr; }

}  // namespace zoma
