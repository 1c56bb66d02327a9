/*
 * Renders the data attached to a tree node as text, its form chosen by the data's dynamic type.
 */
#include "cli/node_text.h"

#include "CT/browse/browse_node.h"
#include "CT/catalog/index_list.h"
#include "CT/indexdb/field_tree.h"

namespace mp3shelf {

std::string NodeGroupText(const ct::NodeData* data) {
  // A null `data` fails this cast and the next, so it ends in the empty text.
  if (const auto* browse = dynamic_cast<const ct::BrowseNodeData*>(data)) {
    const ct::IndexList& indices = browse->Group->Indices;
    std::string text = "\t";
    for (size_t i = 0; i < ct::IndexListCount(indices); ++i) {
      // Indices 3 and 7 give "\t3 7"; an empty list leaves the tab alone.
      if (i > 0) text += ' ';
      text += std::to_string(ct::IndexListEntry(indices, i));
    }
    return text;
  }
  if (const auto* stored = dynamic_cast<const ct::TreeData*>(data)) {
    std::string text = "\t";
    for (size_t i = 0; i < stored->Positions.size(); ++i) {
      if (i > 0) text += ' ';
      text += std::to_string(stored->Positions[i]);
    }
    return text;
  }
  return {};
}

}  // namespace mp3shelf
