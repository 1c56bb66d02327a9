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

}  // namespace ct
