#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "CT/text.h"

namespace ct {

// The order that a tree sorts the texts of sibling nodes in: the user's collation in the window
// and the headless tool, byte order in the tests. Its SortOrder may run on any thread, also on
// two at once.
class Collation {
 public:
  virtual ~Collation() = default;
  // The positions of `texts` in ascending order, texts of equal rank in their own order. Text i
  // is bytes in pages[i] (in Windows-1251 when `pages` has no entry for it).
  virtual std::vector<int32_t> SortOrder(const std::vector<std::string_view>& texts,
                                         const std::vector<CodePage>& pages) const = 0;
};

}  // namespace ct
