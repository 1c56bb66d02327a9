#pragma once

// Steps the two tree builders share; not for use outside them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/tree_view.h"

namespace ct::build_steps {

// The record carrying `index`, reached from the cursor; null when the list has none (the cursor
// then stands at the end it reached).
inline TagRecord* SeekTo(TagList& list, int32_t index) {
  return SeekRecord(list, index) ? list.Current : nullptr;
}

// Seeks the record of every entry of `entries` in order and hands it to `visit`. The records
// of a group lie scattered over a large catalogue, so the loop asks for each record some entries
// ahead, and for the text `field` of the record half as far ahead, which the visit will read:
// the memory then fetches them while earlier entries are handled.
template <typename Visit>
void ForEachEntryRecord(TagList& list, std::string_view entries, std::string_view TagRecord::*field,
                        Visit visit) {
  constexpr size_t kAhead = 32;
  const size_t n = IndexListCount(entries);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      if (const TagRecord* ahead = PeekRecord(list, IndexListEntry(entries, i + kAhead))) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
      }
    }
    if (i + kAhead / 2 < n) {
      if (const TagRecord* ahead = PeekRecord(list, IndexListEntry(entries, i + kAhead / 2))) {
        __builtin_prefetch((ahead->*field).data());
      }
    }
    if (TagRecord* r = SeekTo(list, IndexListEntry(entries, i))) visit(*r);
  }
}

}  // namespace ct::build_steps
