#pragma once

// Steps the two tree builders share; not for use outside them.

#include <cstdint>
#include <vector>

#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/tree_view.h"

namespace ct::build_steps {

// The record carrying `index`, reached from the cursor; null when the list has none (the cursor
// then stands at the end it reached).
inline TagRecord* SeekTo(TagList& list, int32_t index) {
  return SeekRecord(list, index) ? list.Current : nullptr;
}

}  // namespace ct::build_steps
