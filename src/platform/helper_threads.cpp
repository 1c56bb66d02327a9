#include "platform/helper_threads.h"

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

}  // namespace platform
