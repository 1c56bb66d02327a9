#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_faults.h"
#include "platform/sys_calls.h"

namespace platform {

FileLock::~FileLock() { Close(); }

int FileLock::Open(const std::string& path, bool make) {
  Close();
  do {
    fd_ = SysOpen(make ? FileCall::kCreate : FileCall::kOpen, path.c_str(),
                  O_RDWR | (make ? O_CREAT : 0) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0) return 0;
  const int error = errno;
  if (error == ENOENT && !make) return error;
  // A lock file that others made in a folder we may only read still serves: flock needs no
  // write access.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0 ? 0 : error;
}

int FileLock::Lock(bool exclusive) {
  if (fd_ < 0) return EBADF;
  int result;
  do {
    const int fault = FileFault(FileCall::kLock);
    if (fault > 0) {
      result = -1;
      errno = fault;
    } else {
      result = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    }
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

void FileLock::Close() {
  if (fd_ < 0) return;
  ::close(fd_);  // lets go of the lock
  fd_ = -1;
}

bool NoLocksThere(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
         error == EINVAL;
}

}  // namespace platform
