#pragma once

#include <string>

#include "CT/iface/tree_view.h"

namespace mp3shelf {

// What `tree` and `fields` print after a node's text: for a node that carries a group, a TAB and
// the group's record indices (or stored positions) separated by single blanks; else nothing.
std::string NodeGroupText(const ct::NodeData* data);

}  // namespace mp3shelf
