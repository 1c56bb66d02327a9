#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ct {

// A byte string of 32-bit little-endian record indices, 4 bytes each, no header; L bytes hold
// L div 4 entries and bytes beyond the last whole entry are ignored.
using IndexList = std::string;

// Appends the 4 bytes of `value`, least significant first.
void IndexListAdd(IndexList& list, int32_t value);

// The count-prefixed form: the entry count (L div 4) as 4 little-endian bytes, then the list.
std::string IndexListWithCount(std::string_view list);

// The number of whole entries, L div 4.
inline size_t IndexListCount(std::string_view list) { return list.size() / 4; }

// Entry i, the little-endian word at byte 4i; `i` must be below IndexListCount.
inline int32_t IndexListEntry(std::string_view list, size_t i) {
  assert(i < list.size() / 4);
  const auto* p = reinterpret_cast<const unsigned char*>(list.data() + 4 * i);
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

}  // namespace ct
