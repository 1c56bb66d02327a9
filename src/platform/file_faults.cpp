#include "platform/file_faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/sys_calls.h"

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

namespace {
// Fewer bytes than asked, for a stand-in's short transfer: half, and at least one.
size_t Shortened(int fault, size_t size) {
  return fault == kShortTransfer && size > 1 ? size / 2 : size;
}

// The stand-in's error for the call, set in errno; 0 when the call is to be made.
int Failed(int fault) {
  if (fault <= 0) return 0;
  errno = fault;
  return fault;
}
}  // namespace

int SysOpen(FileCall kind, const char* path, int flags, mode_t mode) {
  if (Failed(FileFault(kind, path))) return -1;
  return ::open(path, flags, mode);
}

ssize_t SysPread(int fd, void* at, size_t size, off_t offset) {
  const int fault = FileFault(FileCall::kRead);
  if (Failed(fault)) return -1;
  return ::pread(fd, at, Shortened(fault, size), offset);
}

ssize_t SysWrite(int fd, const void* from, size_t size) {
  const int fault = FileFault(FileCall::kWrite);
  if (Failed(fault)) return -1;
  return ::write(fd, from, Shortened(fault, size));
}

int SysFsync(int fd, const char* folder) {
  if (Failed(FileFault(FileCall::kSync, folder))) return -1;
  return ::fsync(fd);
}

int SysClose(int fd) {
  const int fault = FileFault(FileCall::kClose);
  const int closed = ::close(fd);
  if (Failed(fault)) return -1;
  return closed;
}

}  // namespace platform
