#include "platform/posix_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr size_t kReadChunk = 1 << 20;

int CloseFd(int& fd) {
  if (fd < 0) return 0;
  const int result = ::close(fd) == 0 ? 0 : errno;
  fd = -1;
  // EINTR from close leaves the descriptor closed on Linux; nothing was lost.
  return result == EINTR ? 0 : result;
}
}  // namespace

ReadableFile::~ReadableFile() { CloseFd(fd_); }

int ReadableFile::Open(const std::string& path) {
  CloseFd(fd_);
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it changes nothing for a
  // regular file.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return errno;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    CloseFd(fd_);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    CloseFd(fd_);
    return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  }
  return 0;
}

int ReadableFile::ReadAll(FileBytes& out) {
  out.data_.reset();
  out.size_ = 0;
  if (fd_ < 0) return EBADF;
  struct stat st;
  size_t capacity = kReadChunk;
  // One byte beyond the size, so that a file read whole needs no second round to see its end.
  if (::fstat(fd_, &st) == 0 && st.st_size >= 0) capacity = static_cast<size_t>(st.st_size) + 1;
  // Left uninitialised: the reads fill it, and only the bytes they gave are counted.
  std::unique_ptr<char[]> data(new char[capacity]);
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      // The file grew since fstat: go on in a larger buffer.
      const size_t larger = capacity + std::max(capacity, kReadChunk);
      std::unique_ptr<char[]> grown(new char[larger]);
      std::memcpy(grown.get(), data.get(), used);
      data = std::move(grown);
      capacity = larger;
    }
    const ssize_t got = ::pread(fd_, data.get() + used, capacity - used, static_cast<off_t>(used));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      out.data_ = std::move(data);
      out.size_ = used;
      return error;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  out.data_ = std::move(data);
  out.size_ = used;
  return 0;
}

NewFile::~NewFile() { CloseFd(fd_); }

int NewFile::Create(const std::string& path) {
  CloseFd(fd_);
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ < 0 ? errno : 0;
}

int NewFile::Write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return 0;
}

int NewFile::Sync() {
  if (fd_ < 0) return EBADF;
  return ::fsync(fd_) == 0 ? 0 : errno;
}

int NewFile::Close() { return CloseFd(fd_); }

int RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace platform
