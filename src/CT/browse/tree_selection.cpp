/*
 * Turns a group's stored indices into a selection with one search per entry, counting the entries
 * that find no record instead of stopping at them.
 */
#include "CT/browse/tree_selection.h"

namespace ct {

bool AddTrackByIndex(TagList& list, SelectionList& selection, int32_t index) {
  // Every search starts from the first record, whatever the previous one found.
  if (!SeekFromFirst(list, index)) return false;
  AppendSelection(selection, list.Current);
  return true;
}

int32_t IndexListToSelection(TagList& list, SelectionList& selection, std::string_view indices) {
  InitSelection(selection);
  selection.Source = list.Store;
  int32_t missing = 0;
  const size_t n = IndexListCount(indices);
  for (size_t i = 0; i < n; ++i) {
    // For entries 5, 9, 7 with no record 9, the selection gets 5 and 7 and the result is 1.
    if (!AddTrackByIndex(list, selection, IndexListEntry(indices, i))) ++missing;
  }
  return missing;
}

int32_t BrowseNodeToSelection(const BrowseNodeData& node, SelectionList& selection) {
  // Must outlive the call below, since NodeCatalogue may return a reference to it.
  TagList own;
  return IndexListToSelection(NodeCatalogue(node, own), selection, node.Group->Indices);
}

}  // namespace ct
