#pragma once

#include <memory>
#include <string>

#include "CT/iface/file_system.h"

namespace platform {

// open(2) of `path` with `flags`, also for a path longer than the OS takes at once: such a path
// is opened a piece at a time, each piece relative to the folder before it, and at most two
// descriptors are open meanwhile. The descriptor, or -1 with errno set.
int OpenPath(const std::string& path, int flags);

// 0 when `path` can be opened as a folder, else the OS's error number (ENOTDIR for a file).
int FolderOpenError(const std::string& path);

// The folder at `path` open for a walk, as ct::FileSystem::OpenFolder gives it: null when it
// cannot be opened, is no folder or lies on one of the kernel's own file systems.
std::unique_ptr<ct::Folder> OpenWalkedFolder(const std::string& path);

}  // namespace platform
