/*
 * Builds a linked list of record pointers inside a deque, where adding at the end never moves the
 * nodes already linked.
 */
#include "CT/catalog/selection_list.h"

namespace ct {

void InitSelection(SelectionList& list) {
  list.nodes.clear();
  list.FirstNode = &list.nodes.emplace_back();
  list.LastNode = list.FirstNode;
}

void AppendSelection(SelectionList& list, TagRecord* record) {
  list.LastNode->Record = record;
  SelectionNode* sentinel = &list.nodes.emplace_back();
  list.LastNode->Next = sentinel;
  list.LastNode = sentinel;
}

}  // namespace ct
