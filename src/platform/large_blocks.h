#pragma once

#include <memory_resource>

namespace platform {

// The program's memory resource, which it makes the default one at its start: a block of a
// whole number of huge pages (2 MiB each, as the core's record and text blocks are) is mapped on
// its own, aligned to a huge page and offered to the kernel for transparent huge pages, so that
// filling it costs one page fault a huge page instead of one for each of its 512 small pages;
// where the kernel gives none, it is plain pages all the same. Anything else comes from new and
// delete. Shared by every thread; it keeps no state of its own.
std::pmr::memory_resource* LargeBlockMemory();

}  // namespace platform
