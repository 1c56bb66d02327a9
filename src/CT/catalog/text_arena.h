#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "CT/catalog/memory_block.h"

namespace ct {

// Copies of texts that are only ever added, kept in blocks and freed all together: a text costs no
// allocation of its own. A million-track catalogue has millions of texts, and most names are too
// long for a string's own buffer. The catalogue's records, the tree's nodes and the track list's
// own texts keep theirs in one.
class TextArena {
 public:
  // Texts go into blocks of `block_size` bytes; one longer than a quarter block gets a block of
  // its own, so that the current block's room is not wasted on it.
  explicit TextArena(size_t block_size = 64 * 1024) : block_size_(block_size) {}
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `text`, valid until the arena is cleared or destroyed.
  std::string_view Keep(std::string_view text);
  // Frees every text and gives the memory back.
  void Clear();
  // Takes over every text of `other`, which is left empty: they stay where they are, valid for as
  // long as this arena keeps them.
  void TakeOver(TextArena& other);
  // Exchanges every text with `other`: they stay where they are, now kept by the other arena.
  void Swap(TextArena& other) noexcept {
    std::swap(block_size_, other.block_size_);
    blocks_.swap(other.blocks_);
    std::swap(free_, other.free_);
    std::swap(left_, other.left_);
    std::swap(allocated_, other.allocated_);
  }
  // Bytes the arena has taken from the heap (texts and block slack).
  size_t allocated_bytes() const { return allocated_; }

 private:
  size_t block_size_;
  std::vector<MemoryBlock> blocks_;
  char* free_ = nullptr;  // in the last block that texts are added to
  size_t left_ = 0;
  size_t allocated_ = 0;
};

}  // namespace ct
