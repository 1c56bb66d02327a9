#include "cli/node_text.h"

namespace mp3shelf {

std::string NodeGroupText(const ct::NodeData*) { return {}; }

}  // namespace mp3shelf
