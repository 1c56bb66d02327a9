#pragma once

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/form/browse_commands.h"
#include "CT/scan/scan_folder.h"
#include "CT/text.h"

namespace fakes {

// The program's globals as they stand at start; tests that touch them begin with this.
inline void ResetGlobals() {
  ct::Catalog = ct::TagList{};
  ct::RecordCounter = 0;
  ct::ProgressTotal = 0;
  ct::SortColumn = 0;
  ct::LastTreeNode = 0;
  ct::TagCodePage = ct::CodePage::kCp1251;
  ct::DefaultScanOptions.read_id3v2 = false;
}

}  // namespace fakes
