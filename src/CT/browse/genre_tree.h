#pragma once

#include "CT/browse/check_chain.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/tree_view.h"

namespace ct {

// Starts `chain` afresh and adds to `tree`, after its existing roots, the root "Дерево поиска"
// with one node per genre of `list`, under each the artists of that genre's tracks, under each
// of those the albums of that genre and artist; every parent's children sorted by text. Nodes
// carry a BrowseNodeData for their group in `chain`. Moves the catalogue's cursor (on the record
// of the last seek). An absent or empty catalogue gives the root alone.
void BuildGenreTree(TagList& list, CheckChain& chain, TreeView& tree);

}  // namespace ct
