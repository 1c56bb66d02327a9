#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_file_io.h"
#include "platform/sys_calls.h"

namespace platform {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) SysClose(fd_);
}

bool OutputFile::Open(const std::string& path) {
  if (fd_ >= 0) SysClose(fd_);
  buffer_.clear();
  error_ = 0;
  // Opened without blocking, so that a FIFO of that name with no reader fails (ENXIO) instead
  // of waiting for one forever. Only a regular file is written: a FIFO with a reader could take
  // part of the file and quit, or never read and block the writes for good, and a device or
  // socket is no file to hand to a player. A link to a regular file is written through. The
  // type is looked at before the open too, since some devices act when they are opened, and
  // again after it, for a name replaced in between.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    error_ = kNotRegularFile;
    return false;
  }
  do {
    const int fault = FileFault(FileCall::kCreate, path.c_str());
    if (fault > 0) {
      fd_ = -1;
      errno = fault;
    } else {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0666);
    }
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = kNotRegularFile;
  } else {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) error_ = errno;
  }
  if (error_ != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  buffer_.append(bytes);
  return buffer_.size() < kBufferSize || Flush();
}

bool OutputFile::Flush() {
  if (const int error = WriteAll(fd_, buffer_)) {
    error_ = error;
    return false;
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  const bool flushed = error_ == 0 && Flush();
  // close(2) is not retried on EINTR: on Linux the descriptor is gone either way, and nothing
  // written was lost.
  const int closed = SysClose(fd_);
  fd_ = -1;
  if (!flushed) return false;
  if (closed != 0 && errno != EINTR) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace platform
