#pragma once

#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/iface/file_system.h"

namespace ct {

// Appends one record per entry of the index database named by `index_file`, read through
// `files`, to `list`, which
// InitTagList has just started, numbering them on from RecordCounter, and leaves `list.Current`
// on the first record. All seven files are opened first: a missing one throws ct::Error "Cannot
// open file ..." with no record loaded. A damaged entry (the index file's size not a multiple of
// 60, a negative length, a text outside its field file) throws ct::Error naming the file and the
// entry's position; the records appended before it stay in `list`.
void OpenIndex(FileSystem& files, const std::string& index_file, TagList& list);

class DatabaseLock;
// As above, under `held`, the lock for reading that the caller holds on that database across
// this and other reads of it (save_journal.h), so that all of them read one database.
void OpenIndex(FileSystem& files, const std::string& index_file, TagList& list,
               const DatabaseLock& held);

}  // namespace ct
