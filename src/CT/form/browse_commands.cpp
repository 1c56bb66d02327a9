#include "CT/form/browse_commands.h"

#include <exception>
#include <memory>

#include "CT/browse/album_split.h"
#include "CT/browse/browse_node.h"
#include "CT/browse/check_chain.h"
#include "CT/browse/genre_tree.h"
#include "CT/browse/tree_selection.h"
#include "CT/catalog/node_tree.h"
#include "CT/catalog/selection_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/indexdb/field_tree.h"

namespace ct {

int32_t LastTreeNode = 0;

void BuildTreeAside(FormPorts& ports, const std::function<void(TreeView&)>& build) {
  if (ports.work.InPlace()) {
    ports.work.Run([&] { build(ports.tree); }, nullptr);
    return;
  }
  // The views go on reading the tree while the work runs, so the work builds into a tree of its
  // own, which the tree then takes over whole: the nodes are made once, off the window's thread.
  const std::unique_ptr<NodeTree> aside = ports.tree.Aside();
  std::exception_ptr failure;
  ports.work.Run(
      [&] {
        try {
          build(*aside);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      nullptr);
  ports.tree.Adopt(*aside);
  if (failure) std::rethrow_exception(failure);
}

void BuildBrowseTrees(FormPorts& ports) {
  // The groups are the long part, and the builders make them as they go, with the nodes.
  BuildTreeAside(ports, [](TreeView& tree) {
    // The nodes read in the code page of the catalogue they are built from.
    tree.SetCodePage(Catalog.Store != nullptr ? Catalog.Store->code_page() : TagCodePage);
    BuildGenreTree(Catalog, TreeGroups, tree);
    BuildAlbumSplit(Catalog, TreeGroups, tree);
  });
}

void Select(FormPorts& ports, int32_t x, int32_t y) {
  TreeView& tree = ports.tree;
  if (!tree.NodeAt(x, y)) return;
  const TreeNode node = tree.Selected();
  if (!node) return;
  // The guard compares positions, not nodes: a node that has moved to another position can be
  // listed again there.
  const int32_t absolute = tree.AbsoluteIndex(node);
  if (absolute == LastTreeNode) return;
  NodeData* data = tree.Data(node);
  const auto* group = dynamic_cast<const BrowseNodeData*>(data);
  const auto* stored = dynamic_cast<const TreeData*>(data);
  if (group == nullptr && stored == nullptr) return;

  // A field tree's group names records of its database file, not of any catalogue: those very
  // tracks are read from the file first, so that a file that cannot give them leaves the list
  // as it was and says why.
  TagList stored_tracks;
  if (stored != nullptr) {
    ports.work.Run([&] { stored_tracks = ReadStoredTracks(ports.files, *stored); }, nullptr);
  }

  RecordCounter = 0;
  ports.list.BeginUpdate();
  ports.list.Clear();
  ports.list.EndUpdate();

  SelectionList selection;
  if (group != nullptr) {
    // One message however many indices are missing: a node of thousands of tracks would
    // otherwise raise thousands of boxes. The tracks found are listed all the same.
    int32_t missing = 0;
    ports.work.Run([&] { missing = BrowseNodeToSelection(*group, selection); }, nullptr);
    if (missing > 0) {
      ports.dialogs.ShowMessage("Неверный индекс элемента");
    }
    ProgressTotal = static_cast<int32_t>(IndexListCount(group->Group->Indices)) - 1;
  } else {
    InitSelection(selection);
    selection.Source = stored_tracks.Store;
    for (TagRecord* r = stored_tracks.First; r != nullptr && r->Next != nullptr; r = r->Next) {
      AppendSelection(selection, r);
    }
    ProgressTotal = stored->PositionCount - 1;
  }
  FillFromSelection(selection, ports.list, ports.progress);
  LastTreeNode = absolute;
}

}  // namespace ct
