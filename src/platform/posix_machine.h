#pragma once

#include <cstdint>
#include <string>

#include "CT/iface/file_system.h"

namespace platform {

// The CPUs this process may run on now (its affinity mask, as `taskset` sets it), at least 1.
int UsableCpuCount();

// Whether the folder at `path` lies on a file system whose every call may wait on a network or
// another process (NFS, SMB, FUSE, 9p, Ceph, AFS and the like), where many requests in flight
// pay off even on one CPU. False when it cannot tell.
bool IsRemoteFolder(const std::string& path);

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE, which the writer
// reports like any write error, instead of ending the program with SIGPIPE. Programs started
// later get the default back (the shell hand-off resets it).
void IgnoreBrokenPipes();

// This process by its host's name, the boot id of /proc/sys/kernel/random/boot_id, its pid and
// its start time as /proc gives it (0 where it cannot be read).
ct::ProcessName ThisProcess();

// Whether the process `pid` exists and, where its start time can be read, started at `start`.
bool ProcessRuns(int64_t pid, uint64_t start);

}  // namespace platform
