#include "platform/helper_threads.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace platform {

HelperThreads::HelperThreads(int count, const std::function<void()>& work) {
  for (int i = 0; i < count; ++i) {
    try {
      threads_.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the work is shared out among those that started
    }
  }
}

HelperThreads::~HelperThreads() {
  for (std::thread& t : threads_) t.join();
}

void MakePagesWritable(char* at, size_t size) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(at) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + size + page - 1) / page * page;
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)size;
#endif
}

}  // namespace platform
