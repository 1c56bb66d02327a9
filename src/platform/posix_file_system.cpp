#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/desktop_shell.h"
#include "platform/ordered_pool.h"
#include "platform/posix_dir.h"
#include "platform/posix_machine.h"

namespace platform {

namespace {

// The large page of the OS's transparent huge pages on x86-64 and most arm64 systems; elsewhere
// the alignment is merely wasted, and the request for large pages ignored.
constexpr size_t kLargePage = size_t{2} << 20;

size_t SmallPage() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

void FreeHeap(char* data, size_t) { delete[] data; }
void FreeMapping(char* data, size_t taken) { ::munmap(data, taken); }

ct::FileIdentity IdentityOf(const struct stat& st) {
  return {true,
          static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size),
          st.st_uid != ::geteuid(),
          (st.st_mode & S_IWGRP) != 0,
          (st.st_mode & S_IWOTH) != 0};
}

int ErrorOf(int result) { return result == 0 ? 0 : errno; }

class PosixReadableFile : public ct::ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  // EINTR from close leaves the descriptor closed on Linux; nothing read is lost.
  ~PosixReadableFile() override { ::close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  int Read(uint64_t offset, char* at, size_t size, size_t& got) override {
    const ssize_t n = ::pread(fd_, at, size, static_cast<off_t>(offset));
    got = n > 0 ? static_cast<size_t>(n) : 0;
    return n < 0 ? errno : 0;
  }
  uint64_t Size() const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  const int fd_;
};

class PosixWritableFile : public ct::WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  int Write(std::string_view bytes, size_t& put) override {
    put = 0;
    if (fd_ < 0) return EBADF;
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return errno;
    put = static_cast<size_t>(n);
    return 0;
  }
  int Sync() override { return fd_ < 0 ? EBADF : ErrorOf(::fsync(fd_)); }
  // close(2) is not made again on EINTR: on Linux the descriptor is gone either way.
  int Close() override {
    if (fd_ < 0) return EBADF;
    const int result = ErrorOf(::close(fd_));
    fd_ = -1;
    return result;
  }
  ct::FileIdentity Identify() const override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
    return IdentityOf(st);
  }

 private:
  int fd_;
};

class PosixLockFile : public ct::LockFile {
 public:
  explicit PosixLockFile(int fd) : fd_(fd) {}
  ~PosixLockFile() override { ::close(fd_); }  // lets go of the lock
  PosixLockFile(const PosixLockFile&) = delete;
  PosixLockFile& operator=(const PosixLockFile&) = delete;

  int Lock(bool exclusive) override { return ErrorOf(::flock(fd_, exclusive ? LOCK_EX : LOCK_SH)); }

 private:
  const int fd_;
};

}  // namespace

int AdoptForReading(int fd, std::unique_ptr<ct::ReadableFile>& file) {
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ct::kNotRegularFile;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  file = std::make_unique<PosixReadableFile>(fd);
  return 0;
}

int PosixFileSystem::Open(const std::string& path, std::unique_ptr<ct::ReadableFile>& file) {
  file.reset();
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it changes nothing for a
  // regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  return AdoptForReading(fd, file);
}

namespace {

int CreateWith(const std::string& path, mode_t mode, std::unique_ptr<ct::WritableFile>& file) {
  file.reset();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return errno;
  file = std::make_unique<PosixWritableFile>(fd);
  return 0;
}

}  // namespace

int PosixFileSystem::Create(const std::string& path, std::unique_ptr<ct::WritableFile>& file) {
  return CreateWith(path, 0666, file);
}

int PosixFileSystem::CreatePrivate(const std::string& path,
                                   std::unique_ptr<ct::WritableFile>& file) {
  return CreateWith(path, 0644, file);
}

int PosixFileSystem::Rewrite(const std::string& path, std::unique_ptr<ct::WritableFile>& file) {
  file.reset();
  // Opened without blocking, so that a FIFO of that name with no reader fails (ENXIO) instead
  // of waiting for one forever. Only a regular file is written: a FIFO with a reader could take
  // part of the file and quit, or never read and block the writes for good, and a device or
  // socket is no file to hand to a player. The type is looked at before the open too, since some
  // devices act when they are opened, and again after it, for a name replaced in between.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return ct::kNotRegularFile;
  }
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = ct::kNotRegularFile;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  file = std::make_unique<PosixWritableFile>(fd);
  return 0;
}

int PosixFileSystem::OpenLock(const std::string& path, bool make,
                              std::unique_ptr<ct::LockFile>& lock) {
  lock.reset();
  int fd =
      ::open(path.c_str(), O_RDWR | (make ? O_CREAT : 0) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == EINTR || (error == ENOENT && !make)) return error;
    // A lock file that others made in a folder we may only read still serves: flock needs no
    // write access.
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return error;
  }
  lock = std::make_unique<PosixLockFile>(fd);
  return 0;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ErrorOf(::rename(from.c_str(), to.c_str()));
}

int PosixFileSystem::Link(const std::string& from, const std::string& to) {
  return ErrorOf(::link(from.c_str(), to.c_str()));
}

int PosixFileSystem::Remove(const std::string& path) { return ErrorOf(::unlink(path.c_str())); }

int PosixFileSystem::SyncFolder(const std::string& folder) {
  // A folder that cannot be opened for this (no read permission) cannot be synced by us at all,
  // and some file systems sync no folders (EINVAL): the renames are then as safe as they get.
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  int error = ErrorOf(::fsync(fd));
  ::close(fd);
  if (error == EINVAL || error == EROFS || error == EBADF) error = 0;
  return error;
}

ct::FileIdentity PosixFileSystem::Identify(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st);
}

bool PosixFileSystem::IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ct::EntryType PosixFileSystem::TypeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ct::EntryType::kUnknown;
  if (S_ISDIR(st.st_mode)) return ct::EntryType::kFolder;
  return S_ISREG(st.st_mode) ? ct::EntryType::kFile : ct::EntryType::kSpecial;
}

int PosixFileSystem::ReadLink(const std::string& path, std::string& target) {
  target.clear();
  // A link's target is as long as lstat says, unless it changed in between: then again, larger.
  for (size_t size = 256;; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), size);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) < size) {
      buffer.resize(static_cast<size_t>(n));
      target = std::move(buffer);
      return 0;
    }
  }
}

int PosixFileSystem::WorkingFolder(std::string& folder) {
  folder.clear();
  for (size_t size = 4096;; size *= 2) {
    std::string buffer(size, '\0');
    if (::getcwd(buffer.data(), size) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      folder = std::move(buffer);
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

int PosixFileSystem::OpenFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) {
  return OpenWalkedFolder(path, folder);
}

bool PosixFileSystem::IsRemoteFolder(const std::string& path) {
  return platform::IsRemoteFolder(path);
}

ct::LargeBuffer PosixFileSystem::Allocate(size_t size) {
  if (size < kLargePage) return {new char[size == 0 ? 1 : size], size, size, false, FreeHeap};
  if (size > SIZE_MAX / 2) throw std::bad_alloc();
  // A last large page that the buffer fills only in part would be small pages, a fault for each;
  // it is taken whole when that wastes no more than an eighth of the buffer.
  const size_t page = SmallPage();
  size_t length = (size + page - 1) / page * page;
  const size_t whole = (size + kLargePage - 1) / kLargePage * kLargePage;
  if (whole - size <= size / 8) length = whole;
  // Mapped one large page longer, then cut to start on a large-page boundary, so that every
  // whole large page of the buffer can be one.
  const size_t reserve = length + kLargePage;
  void* const at =
      ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) ::munmap(at, aligned - start);
  const size_t tail = reserve - (aligned - start) - length;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  char* const data = reinterpret_cast<char*>(aligned);
  // Only advice: without large pages the buffer works as well, page by page.
  ::madvise(data, length, MADV_HUGEPAGE);
  return {data, size, length, true, FreeMapping};
}

void PosixFileSystem::MakePagesWritable(char* at, size_t size) {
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

size_t PosixFileSystem::AvailableMemory() {
  FILE* info = std::fopen("/proc/meminfo", "re");
  if (info == nullptr) return SIZE_MAX;
  size_t available = SIZE_MAX;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      if (kib <= SIZE_MAX / 1024) available = static_cast<size_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(info);
  return available;
}

int PosixFileSystem::UsableCpuCount() { return platform::UsableCpuCount(); }

ct::TaskPools& PosixFileSystem::Pools() {
  static MachinePools pools;
  return pools;
}

ct::ProcessName PosixFileSystem::ThisProcess() { return platform::ThisProcess(); }

bool PosixFileSystem::ProcessRuns(int64_t pid, uint64_t start) {
  return platform::ProcessRuns(pid, start);
}

void PosixFileSystem::Sleep(int milliseconds) {
  struct timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string PosixFileSystem::HomeFolder() { return platform::HomeFolder(); }

std::string PosixFileSystem::ErrorText(int error) { return platform::ErrorText(error); }

std::string ErrorText(int error) {
  if (error == ct::kNotRegularFile) return "Not a regular file";
  if (error == ct::kKernelFolder) return "A file system of the kernel, holding no files";
  // strerror would follow the locale that the window sets up; the rest of the sentence is
  // English, so the reason is too.
  if (const char* text = strerrordesc_np(error)) return text;
  return "Unknown error " + std::to_string(error);
}

ct::FileSystem& LocalFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace platform
