#pragma once

#include "CT/iface/ports.h"

namespace ct {

// "Открыть": asks for an index database, loads it into a new catalogue and builds the browse
// trees from it. The track list is not filled.
void OpenDatabase(FormPorts& ports);
// OpenDatabase without the trees, for a caller that shows none: the catalogue alone. Returns
// false when the dialog gave no name, and Catalog is then as it was.
bool OpenCatalog(FormPorts& ports);

// "Сохранить": asks for a base name and writes Catalog as an index database under it.
void SaveDatabase(FormPorts& ports);

// SpeedButton1: adds the stored "genere", "album" and "artist" groups of the database named by
// the open dialog as branches of the tree's first node.
void LoadFieldTrees(FormPorts& ports);

// "Открыть" and then SpeedButton1 as one command, the headless tool's "fields": the database named
// by the open dialog is opened and its three stored branches added, all under one lock for
// reading, so that a save in between cannot give one tree of two databases.
void OpenDatabaseWithFieldTrees(FormPorts& ports);

}  // namespace ct
