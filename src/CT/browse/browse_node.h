#pragma once

#include <memory>

#include "CT/catalog/check_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/tree_view.h"

namespace ct {

// The data of a genre, artist or album node of the browse trees: the group whose Indices list
// the node's tracks, and the catalogue those indices number. Holding the catalogue keeps its
// records alive after a new catalogue has been started, so the node never lists another
// catalogue's track that happens to carry the same index.
struct BrowseNodeData : NodeData {
  BrowseNodeData(Check* group, const TagList& source)
      : Group(group), First(source.First), Store(source.Store) {}

  Check* Group;      // not owned: lives in TreeGroups until the program ends
  TagRecord* First;  // not owned: the catalogue's first record, valid while Store is not released
  std::shared_ptr<CatalogStore> Store;
};

// The list in which `node`'s indices are looked up: Catalog itself while the node's catalogue is
// the current one (so lookups move its cursor); `own`, made a header of the node's catalogue,
// while that older catalogue is alive; `own` left absent once the catalogue has been released,
// so that every entry is missing.
inline TagList& NodeCatalogue(const BrowseNodeData& node, TagList& own) {
  own = TagList{};
  if (node.Store == nullptr || node.Store->released()) return own;
  if (node.Store == Catalog.Store) return Catalog;
  own = TagList{node.First, node.First, node.Store};
  return own;
}

}  // namespace ct
