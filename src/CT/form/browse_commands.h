#pragma once

#include <cstdint>
#include <functional>

#include "CT/iface/ports.h"

namespace ct {

// The absolute index of the tree node whose tracks were listed last; 0 at start.
extern int32_t LastTreeNode;

// Runs `build` through ports.work on a tree of ports.tree's Aside, and then has ports.tree adopt
// what it built: all of it, also when `build` failed part way, whose error is then thrown. So the
// tree grows as if `build` had been given ports.tree itself, which is what happens where
// ports.work runs in place.
void BuildTreeAside(FormPorts& ports, const std::function<void(TreeView&)>& build);

// SpeedButton2: builds the genre tree and then the album split from Catalog into TreeGroups and
// the tree. An absent catalogue builds the roots without children.
void BuildBrowseTrees(FormPorts& ports);

// A mouse press at x, y in the tree: lists the tracks of the selected node, with the guards in
// order (no node at the point, no selection, the node listed last, no data).
void Select(FormPorts& ports, int32_t x, int32_t y);

}  // namespace ct
