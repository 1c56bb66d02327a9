#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

// Threads that each run one function and are waited for when the object goes: the helpers of
// work that splits into pieces. The function decides for itself when to stop.
class HelperThreads {
 public:
  // Starts up to `count` threads running `work`; fewer when the OS gives no more (count()).
  HelperThreads(int count, const std::function<void()>& work);
  // Waits for every thread's function to return.
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  size_t count() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace platform
