#ifndef ZOMA_FS_SWITCH_DISK_H_
#define ZOMA_FS_SWITCH_DISK_H_

#include "fs/forwarding_disk.h"

namespace zoma {

// Passes every call to the disk it is switched to, which must outlive the
// time it serves: a run holds one Disk throughout while what lies behind it
// changes (changes held in memory, or made at once).
class SwitchDisk : public ForwardingDisk {
 public:
  explicit SwitchDisk(Disk& to) : ForwardingDisk(to) {}
  void switchTo(Disk& to) { forwardTo(to); }
};

}  // namespace zoma

#endif  // ZOMA_FS_SWITCH_DISK_H_
