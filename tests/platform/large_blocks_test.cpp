// The program's memory resource: blocks of whole huge pages mapped on their own and aligned to
// one, everything else from new and delete.
#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>

#include "CT/catalog/memory_block.h"
#include "CT/catalog/tag_list.h"

namespace {

TEST(LargeBlockMemoryTest, WholeHugePagesAreAlignedToOneAndOtherSizesPassThrough) {
  std::pmr::memory_resource* memory = platform::LargeBlockMemory();
  const struct {
    size_t bytes;
    bool huge;
  } kCases[] = {{ct::kLargeBlock, true},
                {3 * ct::kLargeBlock, true},
                {1, false},
                {ct::kLargeBlock - 1, false},
                {ct::kLargeBlock + 16, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    void* block = memory->allocate(c.bytes, alignof(std::max_align_t));
    ASSERT_NE(block, nullptr);
    const auto at = reinterpret_cast<uintptr_t>(block);
    EXPECT_EQ(at % alignof(std::max_align_t), 0u);
    if (c.huge) {
      EXPECT_EQ(at % ct::kLargeBlock, 0u);
    }
    // Every byte is there to be written, the last one included.
    std::memset(block, 0x5A, c.bytes);
    EXPECT_EQ(static_cast<unsigned char*>(block)[c.bytes - 1], 0x5A);
    memory->deallocate(block, c.bytes, alignof(std::max_align_t));
  }
}

TEST(LargeBlockMemoryTest, ACatalogueMadeInItKeepsItsRecordsAndTexts) {
  std::pmr::memory_resource* const before =
      std::pmr::set_default_resource(platform::LargeBlockMemory());
  {
    ct::CatalogStore store;
    std::vector<ct::TagRecord*> records;
    // More records and texts than one block of each holds.
    const size_t n = 2 * ct::kLargeBlock / sizeof(ct::TagRecord) + 5;
    const std::string text(300, 'x');
    for (size_t i = 0; i < n; ++i) {
      ct::TagRecord* r = store.NewRecord();
      r->Index = static_cast<int32_t>(i);
      r->Title = store.Keep(text + std::to_string(i));
      records.push_back(r);
    }
    for (size_t i = 0; i < n; i += 997) {
      EXPECT_EQ(store.RecordAt(i), records[i]);
      EXPECT_EQ(records[i]->Index, static_cast<int32_t>(i));
      EXPECT_EQ(records[i]->Title, text + std::to_string(i));
    }
  }
  std::pmr::set_default_resource(before);
}

}  // namespace
