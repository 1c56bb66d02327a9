#pragma once

#include <cstdint>
#include <string_view>

#include "CT/iface/file_system.h"
#include "CT/iface/shell.h"

namespace ct {

// The show mode given with every hand-off: the started program minimized, without the focus.
inline constexpr int32_t kShowMinNoActive = 7;

// Hands `file` to the shell with "open" (play it now) or "Enqueue" (add it to the queue of the
// player registered for playlists), the home folder that `files` names as working folder. No
// result is used.
void ShellOpen(Shell& shell, FileSystem& files, std::string_view file);
void ShellEnqueue(Shell& shell, FileSystem& files, std::string_view file);

}  // namespace ct
