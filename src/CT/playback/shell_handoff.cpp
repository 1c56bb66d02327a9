#include "CT/playback/shell_handoff.h"

#include "CT/playback/playlist.h"

namespace ct {

void ShellOpen(Shell& shell, std::string_view file) {
  shell.Execute("open", file, PlaylistFolder(), kShowMinNoActive);
}

void ShellEnqueue(Shell& shell, std::string_view file) {
  shell.Execute("Enqueue", file, PlaylistFolder(), kShowMinNoActive);
}

}  // namespace ct
