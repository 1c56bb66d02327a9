#pragma once

#include <memory>
#include <string>

#include "CT/iface/file_system.h"

namespace platform {

// open(2) of `path` with `flags`, also for a path longer than the OS takes at once: such a path
// is opened a piece at a time, each piece relative to the folder before it, and at most two
// descriptors are open meanwhile. The descriptor, or -1 with errno set.
int OpenPath(const std::string& path, int flags);

// The folder at `path` open for a walk, as ct::FileSystem::OpenFolder gives it: 0, the error
// number, or ct::kKernelFolder for one on the kernel's own file systems.
int OpenWalkedFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder);

}  // namespace platform
