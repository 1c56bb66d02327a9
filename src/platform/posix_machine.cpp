#include "platform/posix_machine.h"

#include <sched.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since the boot; 0 where it cannot
// be read. The fields after the command's name, which may hold blanks and ")", count from its
// last ")": the state is field 3.
uint64_t StartTime(int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), {}};
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return 0;
  for (int field = 2; field < 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) return 0;
  }
  unsigned long long ticks = 0;
  return std::sscanf(stat.c_str() + at + 1, "%llu", &ticks) == 1 ? ticks : 0;
}

}  // namespace

ct::ProcessName ThisProcess() {
  ct::ProcessName me;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) me.host = host;
  std::ifstream boot("/proc/sys/kernel/random/boot_id");
  std::getline(boot, me.boot);
  me.pid = ::getpid();
  me.start = StartTime(me.pid);
  return me;
}

bool ProcessRuns(int64_t pid, uint64_t start) {
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  // EPERM: it runs, as another user's.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const uint64_t now = StartTime(pid);
  return start == 0 || now == 0 || now == start;
}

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
