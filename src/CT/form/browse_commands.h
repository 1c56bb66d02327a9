#pragma once

#include <cstdint>

#include "CT/iface/ports.h"

namespace ct {

// The absolute index of the tree node whose tracks were listed last; 0 at start.
extern int32_t LastTreeNode;

// SpeedButton2: builds the genre tree and then the album split from Catalog into TreeGroups and
// the tree. An absent catalogue builds the roots without children.
void BuildBrowseTrees(FormPorts& ports);

// A mouse press at x, y in the tree: lists the tracks of the selected node, with the guards in
// order (no node at the point, no selection, the node listed last, no data).
void Select(FormPorts& ports, int32_t x, int32_t y);

}  // namespace ct
