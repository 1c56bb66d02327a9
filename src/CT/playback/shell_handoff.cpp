/*
 * Hands a file to the shell under one of two verbs; without a known home folder, it starts in "/".
 */
#include "CT/playback/shell_handoff.h"

#include "CT/playback/playlist.h"

namespace ct {

void ShellOpen(Shell& shell, FileSystem& files, std::string_view file) {
  shell.Execute("open", file, PlaylistFolder(files), kShowMinNoActive);
}

void ShellEnqueue(Shell& shell, FileSystem& files, std::string_view file) {
  shell.Execute("Enqueue", file, PlaylistFolder(files), kShowMinNoActive);
}

}  // namespace ct
