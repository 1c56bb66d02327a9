#pragma once

#include <cstddef>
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

// Makes the pages holding the `size` bytes at `at` present and writable without changing a byte,
// also while another thread writes them: the OS clears a missing page as a first write would,
// so the writer then finds it made. `at` must lie in a LargeBuffer that is mapped(). Only
// advice: where the OS cannot, nothing happens.
void MakePagesWritable(char* at, size_t size);

}  // namespace platform
