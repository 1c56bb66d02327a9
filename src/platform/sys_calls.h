#pragma once

// The platform layer's own: the OS calls on files, each first put to the test's stand-in
// (file_faults.h), which may fail it. Each returns and sets errno as the OS call does.

#include <sys/types.h>

#include <cstddef>

#include "platform/file_faults.h"

namespace platform {

// open(2), seen by the stand-in as `kind` (kOpen or kCreate).
int SysOpen(FileCall kind, const char* path, int flags, mode_t mode = 0);
ssize_t SysPread(int fd, void* at, size_t size, off_t offset);
ssize_t SysWrite(int fd, const void* from, size_t size);
// fsync(2) of a file, or of the folder `folder` opened as `fd`.
int SysFsync(int fd, const char* folder = "");
// close(2); a failed close still closes, the descriptor being gone either way.
int SysClose(int fd);

}  // namespace platform
