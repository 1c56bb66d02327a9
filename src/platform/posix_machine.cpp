#include "platform/posix_machine.h"

#include <sched.h>
#include <signal.h>
#include <sys/vfs.h>

#include <cstdint>

namespace platform {

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool IsRemoteFolder(const std::string& path) {
  struct statfs st;
  if (statfs(path.c_str(), &st) != 0) return false;
  // The kernel's magic numbers of these file systems; glibc names only some of them.
  switch (static_cast<uint32_t>(st.f_type)) {
    case 0x6969U:      // NFS
    case 0x517BU:      // SMB
    case 0xFF534D42U:  // CIFS
    case 0xFE534D42U:  // SMB2
    case 0x65735546U:  // FUSE (sshfs, rclone, gvfs and the like)
    case 0x01021997U:  // 9p
    case 0x00C36400U:  // Ceph
    case 0x5346414FU:  // AFS
    case 0x6B414653U:  // kAFS
    case 0x73757245U:  // Coda
    case 0x564CU:      // NCP
    case 0x47504653U:  // GPFS
    case 0x0BD00BD0U:  // Lustre
      return true;
    default:
      return false;
  }
}

}  // namespace platform
