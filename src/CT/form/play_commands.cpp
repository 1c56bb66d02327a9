#include "CT/form/play_commands.h"

namespace ct {

void PlaySelectedRows(FormPorts&) {}
void EnqueueSelectedRows(FormPorts&) {}
void PlayButton(FormPorts&) {}
void EnqueueButton(FormPorts&) {}
void PlayTrack(FormPorts&) {}

}  // namespace ct
