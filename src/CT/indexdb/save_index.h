#pragma once

#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/iface/file_system.h"

namespace ct {

// Writes `list` (a started catalogue; an absent one is saved as empty) through `files` as the
// index database with the base name `base`, used unchanged, and leaves `list.Current` on the first
// record. The seven files are written under temporary names and replace their namesakes only when
// all are on the disk, under the database's exclusive lock and a journal of the renames, so that a
// reader or a save that comes after a crash finds the earlier database or the new one, whole
// (save_journal.h). Throws ct::Error naming the file ("Range check error: ..." for a file that
// cannot be made, the hidden lock file told by the index file's name, or an offset past
// 2^31 - 1, "Cannot write file ..." for a failed write,
// "Cannot replace file ..." for a failed rename); an earlier database of that name then stays as
// it was and no temporary file is left.
void SaveIndex(FileSystem& files, const std::string& base, TagList& list);

}  // namespace ct
