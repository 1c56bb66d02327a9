#include "platform/file_faults.h"

#include <atomic>
#include <memory>

namespace platform {

namespace {
// Kept alive until the next SetFileFaults, so that a call in flight never sees it freed.
std::shared_ptr<const std::function<int(const FileCallInfo&)>> installed;
std::atomic<const std::function<int(const FileCallInfo&)>*> current{nullptr};
}  // namespace

void SetFileFaults(std::function<int(const FileCallInfo&)> faults) {
  if (!faults) {
    current.store(nullptr, std::memory_order_release);
    installed.reset();
    return;
  }
  auto next = std::make_shared<const std::function<int(const FileCallInfo&)>>(std::move(faults));
  current.store(next.get(), std::memory_order_release);
  installed = std::move(next);
}

int FileFault(FileCall call, const char* path, const char* to) {
  const auto* faults = current.load(std::memory_order_acquire);
  if (faults == nullptr) return 0;
  return (*faults)(FileCallInfo{call, path, to});
}

}  // namespace platform
