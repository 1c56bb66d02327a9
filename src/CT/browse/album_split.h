#pragma once

#include "CT/browse/check_chain.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/tree_view.h"

namespace ct {

// Adds the roots "Сборники" and "Альбомы" to `tree`, after the existing roots, and files every
// album name of `list` under "Альбомы" when all its tracks carry one artist name, else under
// "Сборники"; children sorted by text. The album level is added behind `chain`'s last link, so
// this runs right after BuildGenreTree on the same chain. Moves the catalogue's cursor.
void BuildAlbumSplit(TagList& list, CheckChain& chain, TreeView& tree);

}  // namespace ct
