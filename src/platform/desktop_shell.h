#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/shell.h"

namespace platform {

// The user's home folder: $HOME when set and not empty, else the home folder of the user's
// account entry; trailing "/" removed (but "/" itself). Empty when neither names one.
std::string HomeFolder();

// The command line that hands `file` to the desktop's handler for it: xdg-open and the file.
std::vector<std::string> OpenArguments(std::string_view file);

// The command line that adds `file` to the queue of the player of the desktop entry
// `desktop_id` ("vlc.desktop", "org.videolan.VLC.desktop"), whose Exec= value is `exec`
// (empty when unknown). The player is told by the last dot-separated part of the id, else by
// the program of `exec`; the program run is `exec`'s own when it is that player's, else the
// player's usual name. Empty when the player has no known enqueue option.
std::vector<std::string> EnqueueArguments(std::string_view desktop_id, std::string_view exec,
                                          std::string_view file);

// The Exec= value of the [Desktop Entry] group of a desktop file's text; empty when it has none.
std::string DesktopEntryExec(std::string_view text);

}  // namespace platform

namespace ct {

// The shell hand-off on a Linux desktop. "open" starts xdg-open with the file; "Enqueue" asks the
// player registered for M3U playlists (xdg-mime) to queue it with that player's enqueue option,
// and falls back to "open" when the player has none or none is registered. Programs are started
// detached (their own session, reaped at once, so no zombie is left) in `folder`, each argument
// passed on its own and never through a shell. A player that cannot be started gives way to
// "open"; when xdg-open cannot be found or started, ct::Error says so (`Cannot start
// "xdg-open". No such file or directory`). The show mode means nothing here; other verbs do
// nothing.
class DesktopShell : public Shell {
 public:
  void Execute(std::string_view verb, std::string_view file, std::string_view folder,
               int32_t show_mode) override;
};

}  // namespace ct
