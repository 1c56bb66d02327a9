#include "CT/catalog/text_arena.h"

#include <cstring>
#include <iterator>

namespace ct {

std::string_view TextArena::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    if (text.size() > block_size_ / 4) {
      // Texts go on being added to the block that free_ points into.
      blocks_.emplace_back(text.size());
      allocated_ += text.size();
      std::memcpy(blocks_.back().data(), text.data(), text.size());
      return {blocks_.back().data(), text.size()};
    }
    blocks_.emplace_back(block_size_);
    allocated_ += block_size_;
    free_ = blocks_.back().data();
    left_ = block_size_;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

void TextArena::Clear() {
  std::vector<MemoryBlock>().swap(blocks_);
  free_ = nullptr;
  left_ = 0;
  allocated_ = 0;
}

void TextArena::TakeOver(TextArena& other) {
  // Texts go on being added to the block that free_ points into, wherever it stands.
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  allocated_ += other.allocated_;
  other.blocks_.clear();
  other.free_ = nullptr;
  other.left_ = 0;
  other.allocated_ = 0;
}

}  // namespace ct
