#include "platform/process_info.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zoma {

long processId() { return static_cast<long>(::getpid()); }

OwnerId effectiveOwner() { return static_cast<OwnerId>(::geteuid()); }

OwnerId effectiveGroup() { return static_cast<OwnerId>(::getegid()); }

Permissions creationMask() {
  // The mask is read by setting it: set it back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<Permissions>(mask);
}

}  // namespace zoma
