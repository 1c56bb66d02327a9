#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/iface/dialogs.h"

namespace ct {

// The folder picker: the chosen folder's path, or empty when the user cancelled. An item without
// a file-system path counts as a cancel.
std::string BrowseForFolder(Dialogs& dialogs, std::string_view title, uint32_t flags);

// Appends one record per file below `path` (which ends in "/") whose name matches `mask`, in
// depth-first order: a folder's files, then its sub-folders last-listed first. Appends through
// its own copy of the header, so the caller's cursor stays. Folders that cannot be listed add
// nothing; a file that cannot be opened gets its record and then ends the scan with
// ct::Error "Cannot open file ..." (the records appended so far stay).
void ScanFolder(std::string_view path, std::string_view mask, TagList list);

}  // namespace ct
