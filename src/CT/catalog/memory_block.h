#pragma once

#include <cstddef>
#include <memory_resource>
#include <utility>

namespace ct {

// The size of the blocks that a catalogue's records and texts are kept in: 2 MiB, the size of a
// huge page, which the program's memory resource may back each block with (see MemoryBlock).
inline constexpr size_t kLargeBlock = size_t{2} << 20;

// A block of memory from the default memory resource as it stands when the block is made, given
// back to that resource when the block is destroyed. The program sets a resource that backs
// blocks of a whole number of huge pages with huge pages, so that a block's first touch costs
// one page fault where it would cost 512; elsewhere (tests, fuzzers) it is plain new and delete.
class MemoryBlock {
 public:
  explicit MemoryBlock(size_t size)
      : resource_(std::pmr::get_default_resource()),
        data_(static_cast<char*>(resource_->allocate(size, kAlign))),
        size_(size) {}
  ~MemoryBlock() { Free(); }
  MemoryBlock(MemoryBlock&& other) noexcept
      : resource_(other.resource_),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  MemoryBlock& operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
      Free();
      resource_ = other.resource_;
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Uninitialised bytes, aligned for any type.
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  void Free() {
    if (data_ != nullptr) resource_->deallocate(data_, size_, kAlign);
    data_ = nullptr;
  }

  std::pmr::memory_resource* resource_;
  char* data_;
  size_t size_;
};

}  // namespace ct
