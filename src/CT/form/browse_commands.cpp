#include "CT/form/browse_commands.h"

namespace ct {

int32_t LastTreeNode = 0;

void BuildBrowseTrees(FormPorts&) {}

void Select(FormPorts&, int32_t, int32_t) {}

}  // namespace ct
