#pragma once

#include "CT/iface/dialogs.h"
#include "CT/iface/long_work.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/shell.h"
#include "CT/iface/track_list_view.h"
#include "CT/iface/tree_view.h"
#include "CT/iface/window.h"

namespace ct {

// Everything a command needs of the window and of the shell: the window hands its adapters, the
// headless tool and the tests hand theirs. The views are touched only on the caller's thread;
// `work` runs the parts that touch none.
struct FormPorts {
  TrackListView& list;
  TreeView& tree;
  ProgressBar& progress;
  Dialogs& dialogs;
  Shell& shell;
  Window& window;
  LongWork& work;
};

}  // namespace ct
