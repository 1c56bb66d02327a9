#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// What ReadableFile::Open gives for a name that is neither a regular file nor a directory (a
// FIFO, a device): reading one could block or never end.
inline constexpr int kNotRegularFile = -1;

// Memory for a large buffer that is filled at once, its bytes left as they come, aligned for any
// type. From 2 MiB on it is taken straight from the OS, aligned to and asked for in large pages,
// so that filling it costs a page fault per 2 MiB instead of one per 4 KiB where the system
// grants them; a smaller one comes from the heap. Freed by the destructor.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  // `size` bytes; throws std::bad_alloc when the memory cannot be had.
  explicit LargeBuffer(size_t size);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;

  char* data() const { return data_; }
  size_t size() const { return size_; }
  // The memory it takes, size() and what rounding up to whole pages adds.
  size_t taken() const { return mapped_ > 0 ? mapped_ : size_; }
  // Whether the memory is a mapping of its own from the OS, starting on a page boundary.
  bool mapped() const { return mapped_ > 0; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // the length of the OS mapping; 0 for heap memory
};

// What a name leads to: whether there is a file, which one (the device and inode that tell two
// files apart) and its size.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  bool SameFile(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

// A file's bytes as read: size() bytes, every one of them read from the file.
class FileBytes {
 public:
  std::string_view view() const { return {data_.data(), size_}; }
  size_t size() const { return size_; }
  // Hands the buffer over, its first size() bytes being the file's; afterwards this is empty.
  LargeBuffer Release() {
    size_ = 0;
    return std::move(data_);
  }

 private:
  friend class ReadableFile;
  LargeBuffer data_;  // not cleared before the read fills it: only size_ bytes count
  size_t size_ = 0;
};

// A regular file open for reading; closed by the destructor on every path.
class ReadableFile {
 public:
  ReadableFile() = default;
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Opens `path` read-only; 0, the OS's error number (EISDIR for a folder) or kNotRegularFile.
  int Open(const std::string& path);
  // Replaces `out` with the file's bytes from its start to its end as read now (the file may
  // have changed since Open), but no more than `limit` + 1 of them: a file larger than `limit`
  // is seen by out.size() > limit, and costs no more memory than that. 0 or the OS's error
  // number, `out` then holding what was read. Throws std::bad_alloc when the memory cannot be
  // had.
  int ReadAll(FileBytes& out, size_t limit = SIZE_MAX - 1);
  // The file's size as the OS gives it now (it may change before the bytes are read); 0 when
  // it cannot say.
  size_t SizeNow() const;
  // Reads bytes from `offset` on into the `capacity` bytes at `at` until they are full or the
  // file ends, and sets `got` to the number read; 0 or the OS's error number, `got` then
  // counting what was read before the failure.
  int ReadAt(size_t offset, char* at, size_t capacity, size_t& got);

 private:
  int fd_ = -1;
};

// A file made anew for writing; written unbuffered, every byte handed to the OS. The destructor
// closes a file still open and ignores errors: only a failure path leaves one open.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates `path`, which must not exist yet (EEXIST when it does), with permissions 0666 less
  // the umask; 0 or the OS's error number.
  int Create(const std::string& path);
  // Writes all of `bytes`, retrying partial writes; 0 or the OS's error number (ENOSPC when the
  // OS takes no byte at all).
  int Write(std::string_view bytes);
  // Hands what was written to the disk (fsync); 0 or the OS's error number.
  int Sync();
  // Closes the file; 0 or the OS's error number. The file is closed either way.
  int Close();
  // The open file's identity and size; exists false when it is not open.
  FileIdentity Identify() const;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to the open descriptor `fd`, retrying partial and interrupted writes;
// 0 or the OS's error number (ENOSPC when the OS takes no byte and reports no error).
int WriteAll(int fd, std::string_view bytes);

// rename(2) and unlink(2): 0 or the OS's error number.
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
// link(2): a second name `to` for the file `from`; 0 or the OS's error number.
int LinkFile(const std::string& from, const std::string& to);
// Whether `path` names a folder itself (a symbolic link to one is not: a rename replaces the link).
bool IsFolder(const std::string& path);
// The file `path` names now, a symbolic link itself and not what it points to; exists false when
// there is none.
FileIdentity IdentifyFile(const std::string& path);
// Hands the folder holding `path` to the disk, so that the names made, renamed and removed in it
// survive a crash; 0 or the OS's error number. A folder that cannot be opened for this or whose
// file system syncs no folders gives 0: nothing more can be done there.
int SyncFolderOf(const std::string& path);
// The memory the OS can give now without taking it from other programs (MemAvailable of
// /proc/meminfo), in bytes; SIZE_MAX when it cannot say. A larger request would not be refused
// up front but end in the OS killing a program once the pages are used.
size_t AvailableMemory();

}  // namespace platform
