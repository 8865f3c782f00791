#include "driver/driver.h"

#include <cstdlib>

namespace zoma {

void runUpdate(int, char**) { std::exit(0); }

}  // namespace zoma
