#include "platform/process_info.h"

#include <windows.h>

#include <cstring>

namespace zoma {

long processId() { return static_cast<long>(GetCurrentProcessId()); }
// Windows owns files by security descriptors and has no creation mask.
OwnerId effectiveOwner() { return 0; }
OwnerId effectiveGroup() { return 0; }
Permissions creationMask() { return 0; }

std::string programNameOf(const char* startName) {
  const char* last = std::strrchr(startName, '\\');
  const char* slash = std::strrchr(startName, '/');
  if (slash != nullptr && (last == nullptr || slash > last)) last = slash;
  std::string name = last == nullptr ? startName : last + 1;
  // Messages name the program as on every system: "zoma-update".
  if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace zoma
