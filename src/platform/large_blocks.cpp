#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

class LargeBlocks final : public std::pmr::memory_resource {
 private:
  static bool Large(size_t bytes, size_t alignment) {
    return bytes != 0 && bytes % kHugePage == 0 && alignment <= kHugePage;
  }

  void* do_allocate(size_t bytes, size_t alignment) override {
    if (!Large(bytes, alignment))
      return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    // A huge page more than asked for, so that an aligned run of `bytes` lies inside; what is
    // before and after it is given back at once.
    const size_t mapped = bytes + kHugePage;
    void* const at =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(at, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    // Only a hint: without it (or where the kernel has no huge pages) the block is small pages.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }

  void do_deallocate(void* block, size_t bytes, size_t alignment) override {
    if (!Large(bytes, alignment)) {
      std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
      return;
    }
    munmap(block, bytes);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

std::pmr::memory_resource* LargeBlockMemory() {
  // Never destroyed: the catalogue, a global, gives its blocks back while the program exits,
  // after a static made here would have gone.
  static LargeBlocks* const memory = new LargeBlocks;
  return memory;
}

}  // namespace platform
