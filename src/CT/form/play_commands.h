#pragma once

#include <string>

#include "CT/iface/ports.h"

namespace ct {

// Popup "Воспроизвести" (vbccb1Click) and "Добавить" (N7Click): the selected rows as the
// playlist, handed to the shell with "open" or "Enqueue". With no row selected the playlist is
// left as it was and still handed over.
void PlaySelectedRows(FormPorts& ports);
void EnqueueSelectedRows(FormPorts& ports);

// SpeedButton3 and SpeedButton4: the rows when the list has the focus, else the selected tree
// node's tracks. No selected node, or a node without tracks of its own, does nothing.
void PlayButton(FormPorts& ports);
void EnqueueButton(FormPorts& ports);

// A double-click in the track list: the first selected row's own file, "open"; no playlist. No
// selected row does nothing.
void PlayTrack(FormPorts& ports);

// The playlist of the popup commands, without the hand-off: the selected rows' own records, in
// display order, to `path`. Returns false, writing nothing, when no row is selected. Tells the
// user once about entries left out; throws ct::Error when the file cannot be written.
bool WriteSelectedRowsPlaylist(FormPorts& ports, const std::string& path);

// The playlist of the tool-bar buttons' tree branch, without the hand-off: the tracks of the
// selected node to `path`. A browse node's tracks come from the catalogue it was built from, in
// its group's order; a field tree's group node's are those stored at its positions of its
// database. Returns false, writing nothing, when no node is selected or it carries neither.
bool WriteTreeNodePlaylist(FormPorts& ports, const std::string& path);

}  // namespace ct
