#pragma once

#include "CT/iface/ports.h"

namespace ct {

// Popup "Воспроизвести" (vbccb1Click) and "Добавить" (N7Click): the selected rows as the
// playlist, handed to the shell with "open" or "Enqueue".
void PlaySelectedRows(FormPorts& ports);
void EnqueueSelectedRows(FormPorts& ports);

// SpeedButton3 and SpeedButton4: the rows when the list has the focus, else the selected tree
// node's tracks.
void PlayButton(FormPorts& ports);
void EnqueueButton(FormPorts& ports);

// A double-click in the track list: the first selected row's own file, "open".
void PlayTrack(FormPorts& ports);

}  // namespace ct
