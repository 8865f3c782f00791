/*
 * Converts a time to local calendar fields; localtime_s returns zero on success.
 */
#include "platform/local_time.h"

namespace zoma {

bool localTime(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

}  // namespace zoma
