#pragma once

#include "CT/iface/ports.h"

namespace ct {

// "Искать MP3": asks for a folder, starts a new catalogue, scans the folder into it and adds its
// tracks below the rows already listed. A cancel changes nothing; a failed scan keeps the records
// read so far and fills nothing.
void SearchMp3(FormPorts& ports);

// "Очистить список": releases the catalogue (it is absent afterwards), sets RecordCounter to 0
// and removes every row. The tree and the view state stay.
void ClearTrackList(FormPorts& ports);

}  // namespace ct
