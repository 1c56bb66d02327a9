#include "CT/form/index_commands.h"

namespace ct {

void OpenDatabase(FormPorts&) {}

void SaveDatabase(FormPorts&) {}

void LoadFieldTrees(FormPorts&) {}

}  // namespace ct
