#pragma once

// Steps the two tree builders share; not for use outside them.

#include <cstdint>
#include <vector>

#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/tree_view.h"

namespace ct::build_steps {

// The whole entries of `indices`, in order.
inline std::vector<int32_t> Entries(const IndexList& indices) {
  std::vector<int32_t> out(IndexListCount(indices));
  for (size_t i = 0; i < out.size(); ++i) out[i] = IndexListEntry(indices, i);
  return out;
}

// The record carrying `index`, reached from the cursor; null when the list has none (the cursor
// then stands at the end it reached).
inline TagRecord* SeekTo(TagList& list, int32_t index) {
  return SeekRecord(list, index) ? list.Current : nullptr;
}

}  // namespace ct::build_steps
