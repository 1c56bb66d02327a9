#pragma once

#include <deque>
#include <memory>

#include "CT/catalog/tag_list.h"

namespace ct {

// One node of a SelectionList: a record reference, unset in the sentinel.
struct SelectionNode {
  TagRecord* Record = nullptr;  // not owned
  SelectionNode* Next = nullptr;
};

// An ordered, throw-away list of references to records, ending in an empty sentinel. The list
// owns its nodes, never the records; `Source` keeps the records' catalogue alive for as long as
// the list lives, and the fill that consumes the list hands it on to the track list.
struct SelectionList {
  SelectionNode* FirstNode = nullptr;  // not owned: lives in `nodes`
  SelectionNode* LastNode = nullptr;   // the sentinel
  std::shared_ptr<CatalogStore> Source;
  std::deque<SelectionNode> nodes;
};

// Gives `list` a single new sentinel as both first and last node; what it held is dropped.
void InitSelection(SelectionList& list);

// Puts `record` into the sentinel and links a new sentinel behind it.
void AppendSelection(SelectionList& list, TagRecord* record);

}  // namespace ct
