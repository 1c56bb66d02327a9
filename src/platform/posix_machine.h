#pragma once

#include <string>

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

}  // namespace platform
