#pragma once

#include "CT/iface/dialogs.h"
#include "CT/iface/file_system.h"
#include "CT/iface/id3v2_parser.h"
#include "CT/iface/long_work.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/shell.h"
#include "CT/iface/track_list_view.h"
#include "CT/iface/tree_view.h"
#include "CT/iface/window.h"

namespace ct {

// Everything a command needs of the window, the shell and the system: the window hands its
// adapters, the headless tool and the tests hand theirs. The views are touched only on the
// caller's thread; `work` runs the parts that touch none. Every file and folder is reached
// through `files`, every ID3v2 tag read by `id3v2`.
struct FormPorts {
  TrackListView& list;
  TreeView& tree;
  ProgressBar& progress;
  Dialogs& dialogs;
  Shell& shell;
  Window& window;
  LongWork& work;
  FileSystem& files;
  const Id3v2Parser& id3v2;
};

}  // namespace ct
