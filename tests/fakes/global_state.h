#pragma once

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/form/browse_commands.h"

namespace fakes {

// The program's globals as they stand at start; tests that touch them begin with this.
inline void ResetGlobals() {
  ct::Catalog = ct::TagList{};
  ct::RecordCounter = 0;
  ct::ProgressTotal = 0;
  ct::SortColumn = 0;
  ct::LastTreeNode = 0;
}

}  // namespace fakes
