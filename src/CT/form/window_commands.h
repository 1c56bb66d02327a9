#pragma once

#include "CT/iface/ports.h"

namespace ct {

// "Искать MP3": asks for a folder, starts a new catalogue, scans the folder into it (through
// ports.work, which may stop it early) and adds its tracks below the rows already listed. A
// cancel in the picker changes nothing. Files that could not be opened or read keep their
// records like the others; once every track is listed, UnreadFilesError tells of them and of the
// folders below the chosen one that could not be listed. A chosen folder that cannot be opened or
// listed lists nothing: ct::Error `Cannot open folder "…". reason`.
void SearchMp3(FormPorts& ports);

// "Очистить список": releases the catalogue (it is absent afterwards), sets RecordCounter to 0
// and removes every row. The tree and the view state stay.
void ClearTrackList(FormPorts& ports);

}  // namespace ct
