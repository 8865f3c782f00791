#ifndef ZOMA_PLATFORM_LOCAL_TIME_H_
#define ZOMA_PLATFORM_LOCAL_TIME_H_

#include <ctime>

namespace zoma {

// Puts into local the calendar time of when in the user's time zone, without
// the shared buffer of std::localtime; false when it cannot be told.
bool localTime(std::time_t when, std::tm& local);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_LOCAL_TIME_H_
