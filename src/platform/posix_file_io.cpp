#include "platform/posix_file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/file_faults.h"
#include "platform/sys_calls.h"

namespace platform {

namespace {
constexpr size_t kReadChunk = 1 << 20;
// The large page of the OS's transparent huge pages on x86-64 and most arm64 systems; elsewhere
// the alignment is merely wasted, and the request for large pages ignored.
constexpr size_t kLargePage = size_t{2} << 20;

int SysPathCall(FileCall kind, const std::string& path, const std::string& to,
                int (*call)(const char*, const char*)) {
  const int fault = FileFault(kind, path.c_str(), to.c_str());
  if (fault > 0) return fault;
  return call(path.c_str(), to.c_str()) == 0 ? 0 : errno;
}

size_t SmallPage() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

int CloseFd(int& fd) {
  if (fd < 0) return 0;
  const int result = SysClose(fd) == 0 ? 0 : errno;
  fd = -1;
  // EINTR from close leaves the descriptor closed on Linux; nothing was lost.
  return result == EINTR ? 0 : result;
}
}  // namespace

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
  if (size < kLargePage) {
    data_ = new char[size == 0 ? 1 : size];
    return;
  }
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
  data_ = reinterpret_cast<char*>(aligned);
  mapped_ = length;
  // Only advice: without large pages the buffer works as well, page by page.
  ::madvise(data_, length, MADV_HUGEPAGE);
}

LargeBuffer::~LargeBuffer() {
  if (mapped_ > 0) {
    ::munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.mapped_ = 0;
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    LargeBuffer gone(std::move(*this));
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = 0;
  }
  return *this;
}

ReadableFile::~ReadableFile() { CloseFd(fd_); }

int ReadableFile::Open(const std::string& path) {
  CloseFd(fd_);
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it changes nothing for a
  // regular file.
  do {
    fd_ = SysOpen(FileCall::kOpen, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

int ReadableFile::ReadAll(FileBytes& out, size_t limit) {
  out.data_ = LargeBuffer();
  out.size_ = 0;
  if (fd_ < 0) return EBADF;
  // A sparse file can claim any size: no more than one byte past the limit is ever asked for.
  const size_t most = std::min(limit, SIZE_MAX - 1) + 1;
  struct stat st;
  size_t capacity = std::min(kReadChunk, most);
  // One byte beyond the size, so that a file read whole needs no second round to see its end.
  if (::fstat(fd_, &st) == 0 && st.st_size >= 0) {
    capacity =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), most - 1)) + 1;
  }
  // Left uninitialised: the reads fill it, and only the bytes they gave are counted.
  LargeBuffer data(capacity);
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity >= most) break;
      // The file grew since fstat: go on in a larger buffer.
      const size_t larger = std::min(most, capacity + std::max(capacity, kReadChunk));
      LargeBuffer grown(larger);
      std::memcpy(grown.data(), data.data(), used);
      data = std::move(grown);
      capacity = larger;
    }
    const ssize_t got =
        SysPread(fd_, data.data() + used, capacity - used, static_cast<off_t>(used));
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

size_t ReadableFile::SizeNow() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<size_t>(st.st_size);
}

int ReadableFile::ReadAt(size_t offset, char* at, size_t capacity, size_t& got) {
  got = 0;
  if (fd_ < 0) return EBADF;
  while (got < capacity) {
    const ssize_t n = SysPread(fd_, at + got, capacity - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

NewFile::~NewFile() { CloseFd(fd_); }

int NewFile::Create(const std::string& path) {
  CloseFd(fd_);
  do {
    fd_ = SysOpen(FileCall::kCreate, path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ < 0 ? errno : 0;
}

int NewFile::Write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  return WriteAll(fd_, bytes);
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = SysWrite(fd, bytes.data(), bytes.size());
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
  int result;
  do {
    result = SysFsync(fd_);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

FileIdentity NewFile::Identify() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
  return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size)};
}

int NewFile::Close() { return CloseFd(fd_); }

int RenameFile(const std::string& from, const std::string& to) {
  return SysPathCall(FileCall::kRename, from, to,
                     [](const char* a, const char* b) { return ::rename(a, b); });
}

int RemoveFile(const std::string& path) {
  return SysPathCall(FileCall::kRemove, path, {},
                     [](const char* a, const char*) { return ::unlink(a); });
}

int LinkFile(const std::string& from, const std::string& to) {
  return SysPathCall(FileCall::kLink, from, to,
                     [](const char* a, const char* b) { return ::link(a, b); });
}

FileIdentity IdentifyFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size)};
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  // A folder that cannot be opened for this (no read permission) cannot be synced by us at all,
  // and some file systems sync no folders (EINVAL): the renames are then as safe as they get.
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  int result;
  do {
    result = SysFsync(fd, folder.c_str());
  } while (result != 0 && errno == EINTR);
  int error = result == 0 ? 0 : errno;
  ::close(fd);
  if (error == EINVAL || error == EROFS || error == EBADF) error = 0;
  return error;
}

size_t AvailableMemory() {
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

}  // namespace platform
