#pragma once

#include <cstdint>
#include <string_view>

#include "CT/browse/browse_node.h"
#include "CT/catalog/index_list.h"
#include "CT/catalog/selection_list.h"
#include "CT/catalog/tag_list.h"

namespace ct {

// Looks `index` up from `list`'s first record and appends the record carrying it to `selection`.
// The cursor stays where the search ended: on that record, or on the sentinel. Returns false,
// appending nothing, when no record carries it (or the list is absent).
bool AddTrackByIndex(TagList& list, SelectionList& selection, int32_t index);

// Makes `selection` afresh with the records of `list` named by the entries of `indices`, in
// their order; its Source is `list`'s store. Returns how many entries no record carried.
int32_t IndexListToSelection(TagList& list, SelectionList& selection, std::string_view indices);

// IndexListToSelection for the group of `node`, in the catalogue the node was built from:
// Catalog itself (moving its cursor) while that is the current one; a header of the node's own
// while an older catalogue is alive; nowhere once that catalogue has been released, so that
// every entry is missing.
int32_t BrowseNodeToSelection(const BrowseNodeData& node, SelectionList& selection);

}  // namespace ct
