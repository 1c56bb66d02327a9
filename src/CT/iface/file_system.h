#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/task_pool.h"

namespace ct {

// The file system as the core reaches it: files, folders, locks, the memory for large reads, and
// the little else the core asks the OS. The window and the headless tool hand the OS's own
// (platform::LocalFileSystem); tests hand decorators of it that fail or watch chosen calls, or one
// held in memory.
//
// Every call that can fail gives an error number: 0 when it was done, else the OS's own (ENOENT,
// EIO ...), kNotRegularFile or kKernelFolder. EINTR says that a signal interrupted the call before
// it did anything, and whoever made it makes it again. Each call on a file is one call of the OS,
// so that a decorator sees, and may fail, each of them.

// The error of an open of something that is neither a regular file nor a folder (a FIFO, a
// device): reading one could block or never end, and some devices act when opened.
inline constexpr int kNotRegularFile = -1;
// The error of an open of a folder on one of the kernel's own file systems (proc, sysfs and the
// like), whose entries are no one's files and some of which never end when read.
inline constexpr int kKernelFolder = -2;

// Whether the error of a lock says that the file system keeps no locks at all, so that the lock
// can only be gone without.
inline bool NoLocksThere(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
         error == EINVAL;
}

// What a name leads to: whether there is a file, which one (the device and inode that tell two
// files apart) and its size.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  // Owned by another user than the one this program runs as.
  bool other_owner = false;
  // Its group may write it; everyone may write it.
  bool group_may_write = false;
  bool others_may_write = false;
  bool SameFile(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

// Memory for a large buffer that is filled at once, its bytes left as they come, aligned for any
// type; made by FileSystem::Allocate and freed by the destructor through the function it was
// made with.
class LargeBuffer {
 public:
  // Frees the memory at `data`, `taken` bytes of it.
  using Free = void (*)(char* data, size_t taken);

  LargeBuffer() = default;
  // Takes over `data`: `size` bytes for use, `taken` in all; `mapped` when it is a mapping of its
  // own from the OS, starting on a page boundary.
  LargeBuffer(char* data, size_t size, size_t taken, bool mapped, Free free)
      : data_(data), size_(size), taken_(taken), mapped_(mapped), free_(free) {}
  ~LargeBuffer() {
    if (data_ != nullptr) free_(data_, taken_);
  }
  LargeBuffer(LargeBuffer&& other) noexcept { *this = std::move(other); }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
      if (data_ != nullptr) free_(data_, taken_);
      data_ = other.data_;
      size_ = other.size_;
      taken_ = other.taken_;
      mapped_ = other.mapped_;
      free_ = other.free_;
      other.data_ = nullptr;
      other.size_ = other.taken_ = 0;
      other.mapped_ = false;
    }
    return *this;
  }

  char* data() const { return data_; }
  size_t size() const { return size_; }
  // The memory it takes, size() and what rounding up to whole pages adds.
  size_t taken() const { return taken_; }
  bool mapped() const { return mapped_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;
  bool mapped_ = false;
  Free free_ = nullptr;
};

// A file's bytes as read: its first `size` bytes are the file's, every one of them read from it.
struct FileBytes {
  LargeBuffer data;  // not cleared before the read fills it: only `size` bytes count
  size_t size = 0;

  std::string_view view() const { return {data.data(), size}; }
};

// A regular file open for reading; closed by the destructor. Its calls may come from several
// threads at once.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // One read (pread(2)) of at most `size` bytes from `offset` into `at`, which may give fewer;
  // `got` is the number read, 0 at the file's end. 0 or the error number.
  virtual int Read(uint64_t offset, char* at, size_t size, size_t& got) = 0;
  // The file's size as the OS gives it now (it may change before the bytes are read); 0 when it
  // cannot say.
  virtual uint64_t Size() const = 0;
};

// A file open for writing, unbuffered: every byte handed to the OS. The destructor closes a file
// still open and ignores errors: only a failure path leaves one open.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // One write (write(2)) of at most all of `bytes` at the file's end, which may take fewer; `put`
  // is the number taken. 0 or the error number.
  virtual int Write(std::string_view bytes, size_t& put) = 0;
  // Hands what was written to the disk (fsync); 0 or the error number.
  virtual int Sync() = 0;
  // Closes the file, which is closed whatever the result; 0 or the error number (EINTR: closed
  // all the same, nothing lost). No other call may follow.
  virtual int Close() = 0;
  // The open file's identity and size; exists false once it is closed.
  virtual FileIdentity Identify() const = 0;
};

// An advisory lock on a whole file (flock(2)), for programs that agree to take it before they
// touch the files it stands for. The OS lets go of it when this is destroyed, or when the
// process ends, however it ends.
class LockFile {
 public:
  virtual ~LockFile() = default;
  // Waits until the lock is ours: shared with other readers, or exclusive. A lock already held
  // is converted, which lets go of it first. 0 or the error number.
  virtual int Lock(bool exclusive) = 0;
};

// What a listed entry is, links followed.
enum class EntryType : uint8_t {
  kFolder,
  kFile,     // a regular file
  kSpecial,  // a device, FIFO or socket: opening one could block, or make a device act
  kUnknown,  // it could not be told (a dangling link, an entry gone since it was listed)
};

// One entry of a folder listing; `name` lives in the listing's names and is followed there by a
// zero byte.
struct DirEntry {
  std::string_view name;
  bool is_dir = false;  // a directory, also one reached through a symbolic link
  EntryType type = EntryType::kUnknown;
};

// A folder's identity on this machine: the same folder reached along two paths (a symbolic-link
// loop, a bind mount) has the same id.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// The entries of one folder as Folder::List gives them. A listing may be moved to another
// thread; its names do not move with it.
struct FolderListing {
  std::vector<char> names;        // the names back to back, each ending in a zero byte
  std::vector<DirEntry> entries;  // in CompareNames order, naming into `names`
};

// The order of a listing: below zero when `a` comes first. Byte by byte with a-z taken as A-Z and
// every other byte by its code, a name that is the start of another first; names equal so are
// ordered by their plain bytes. The same order on every file system and machine.
inline int CompareNames(std::string_view a, std::string_view b) {
  auto upper = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : static_cast<int>(u);
  };
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int x = upper(a[i]);
    const int y = upper(b[i]);
    if (x != y) return x - y;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// What a read of a file's last bytes found.
enum class TailStatus {
  kRead,        // the buffer holds the file's last bytes
  kShort,       // opened, but shorter than the buffer or not a regular file: nothing was read
  kOpenFailed,  // the file could not be opened; `error` says why
  kReadFailed,  // opened, but reading failed; `error` says why
};

struct TailResult {
  TailStatus status;
  int error = 0;  // the error number of the two failures
};

// A folder open for listing and for opening its entries by name, so that a walk builds no full
// path to reach a file and no file is looked up from the root again. Closed by the destructor.
// Its calls may come from several threads at once.
class Folder {
 public:
  virtual ~Folder() = default;
  virtual FolderId id() const = 0;
  // Replaces `listing` with every entry, "." and ".." and hidden names included, in
  // CompareNames order; 0, or the error number of a read that failed part way, the entries read
  // until then kept. Reading the entries moves the folder's read position: a Folder is listed
  // once.
  virtual int List(FolderListing& listing) = 0;
  // Opens the entry `entry` of this folder's listing (other processes may read and write it
  // meanwhile), reads its last `size` bytes into `buffer` and closes it again. Only a regular
  // file of at least `size` bytes is read; unless the result is kRead the buffer holds nothing of
  // use. A device, FIFO or socket, links followed, is not opened at all: kShort, as for a file
  // without a tag; nor is one that replaced the entry since it was listed, as a symbolic link to
  // it, and no open waits. An entry that has gone since it was listed gives kOpenFailed.
  virtual TailResult ReadTail(const DirEntry& entry, void* buffer, size_t size) = 0;
  // Opens the entry `entry` of this folder's listing for reading; 0, the error number, or
  // kNotRegularFile for anything but a regular file (a device, FIFO or socket is not opened, nor
  // waited on when it replaced the entry since the listing).
  virtual int OpenEntry(const DirEntry& entry, std::unique_ptr<ReadableFile>& file) = 0;
  // Opens the sub-folder `entry` of this folder's listing (links followed) for a walk, relative
  // to this folder, so that a walk as deep as it goes costs each folder the same; 0, the error
  // number, or kKernelFolder, as FileSystem::OpenFolder.
  virtual int OpenFolder(const DirEntry& entry, std::unique_ptr<Folder>& folder) = 0;
};

// A process as a lock that is held by a file's existence names its holder: the name of the host
// it runs on, the id of that system's boot (which a restart changes), its process id and its
// start time in the system's clock ticks since the boot (which a later process of the same id
// does not share).
struct ProcessName {
  std::string host;
  std::string boot;
  int64_t pid = 0;
  uint64_t start = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the regular file `path` for reading; 0, the error number (EISDIR for a folder) or
  // kNotRegularFile, for which a FIFO is opened without waiting for a writer and closed again.
  virtual int Open(const std::string& path, std::unique_ptr<ReadableFile>& file) = 0;
  // Makes the file `path`, which must not exist yet (EEXIST when it does), with permissions 0666
  // less the umask, and opens it for writing; 0 or the error number.
  virtual int Create(const std::string& path, std::unique_ptr<WritableFile>& file) = 0;
  // As Create, with permissions 0644 less the umask: a file that no one but its owner may write,
  // whatever the umask lets the group do.
  virtual int CreatePrivate(const std::string& path, std::unique_ptr<WritableFile>& file) = 0;
  // Opens `path` for writing from its start: made when missing (permissions 0666 less the umask),
  // emptied when it exists. Only a regular file is written, a link to one through: anything else
  // gives kNotRegularFile, and a FIFO or device is not opened (one without a reader could block
  // the writes for good). 0 or the error number.
  virtual int Rewrite(const std::string& path, std::unique_ptr<WritableFile>& file) = 0;
  // Opens the lock file `path` as it is, or, with `make` set, makes it (empty, permissions 0666
  // less the umask) when it is missing and the folder lets us; where it may not be written it is
  // opened for reading, which suffices for a lock. Never follows a link. 0 or the error number.
  virtual int OpenLock(const std::string& path, bool make, std::unique_ptr<LockFile>& lock) = 0;

  // rename(2), link(2) (a second name `to` for the file `from`) and unlink(2): 0 or the error
  // number.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Link(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Hands the names made, renamed and removed in `folder` to the disk, so that they survive a
  // crash; 0 or the error number. A folder that cannot be opened for this, or whose file system
  // syncs no folders, gives 0: nothing more can be done there.
  virtual int SyncFolder(const std::string& folder) = 0;
  // The file `path` names now, a symbolic link itself and not what it points to; exists false
  // when there is none.
  virtual FileIdentity Identify(const std::string& path) = 0;
  // Whether `path` names a folder itself (a symbolic link to one is not).
  virtual bool IsFolder(const std::string& path) = 0;
  // What `path` names, links followed; kUnknown when nothing (a dangling link included).
  virtual EntryType TypeOf(const std::string& path) = 0;
  // The target written in the symbolic link `path` (readlink(2)), relative or not; 0, EINVAL
  // when `path` is no symbolic link, or another error number.
  virtual int ReadLink(const std::string& path, std::string& target) = 0;
  // The process's working folder, which a relative path starts from (getcwd(3)); 0 or the error
  // number (ENOENT when it has been removed).
  virtual int WorkingFolder(std::string& folder) = 0;

  // Opens the folder at `path` (links followed) for a walk; 0 or the error number (ENOTDIR for
  // a file), kKernelFolder for one on the kernel's own file systems (proc, sysfs, devtmpfs,
  // devpts, cgroup, debugfs, tracefs, securityfs, configfs, bpf, pstore), whose entries are no
  // one's files. A path of any length is opened.
  virtual int OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) = 0;
  // Whether the folder at `path` lies on a file system whose every call may wait on a network or
  // another process (NFS, SMB, FUSE and the like), where many requests in flight pay off even on
  // one CPU. False when it cannot tell.
  virtual bool IsRemoteFolder(const std::string& path) = 0;

  // `size` bytes of memory for a large read. From 2 MiB on it is taken straight from the OS,
  // aligned to and asked for in large pages, so that filling it costs a page fault per 2 MiB
  // where the system grants them; a smaller one comes from the heap. Throws std::bad_alloc when
  // the memory cannot be had.
  virtual LargeBuffer Allocate(size_t size) = 0;
  // Makes the pages holding the `size` bytes at `at` present and writable without changing a
  // byte, also while another thread writes them. `at` must lie in a buffer of Allocate that is
  // mapped(). Only advice: where the OS cannot, nothing happens.
  virtual void MakePagesWritable(char* at, size_t size) = 0;
  // The memory the OS can give now without taking it from other programs, in bytes; SIZE_MAX
  // when it cannot say. A larger request would not be refused up front but end in the OS killing
  // a program once the pages are used.
  virtual size_t AvailableMemory() = 0;
  // The CPUs this process may run on now, at least 1.
  virtual int UsableCpuCount() = 0;
  // Threads for the work of a scan or an open, in pools that run their tasks beside the caller.
  virtual TaskPools& Pools() = 0;

  // This process, as ProcessName tells it.
  virtual ProcessName ThisProcess() = 0;
  // Whether the process `pid` that started at `start` still runs on this boot of this host.
  virtual bool ProcessRuns(int64_t pid, uint64_t start) = 0;
  // Waits about `milliseconds`: the pause between two looks at a lock that another holds.
  virtual void Sleep(int milliseconds) = 0;

  // The user's home folder: $HOME when set and not empty, else the home folder of the user's
  // account entry; trailing "/" removed (but "/" itself). Empty when neither names one.
  virtual std::string HomeFolder() = 0;
  // The description of the error number `error`, in English whatever the locale: "No such file
  // or directory"; "Not a regular file" for kNotRegularFile, and for kKernelFolder "A file
  // system of the kernel, holding no files".
  virtual std::string ErrorText(int error) = 0;
};

// What the core makes of the calls above, each a loop over them.

// `call()`, made again for as long as a signal interrupts it; its last result.
template <typename Call>
int Uninterrupted(const Call& call) {
  int error;
  do {
    error = call();
  } while (error == EINTR);
  return error;
}

// Reads from `offset` on into the `size` bytes at `at` until they are full or the file ends, and
// sets `got` to the number read; 0 or the error number, `got` then counting what was read before
// the failure.
inline int ReadFully(ReadableFile& file, uint64_t offset, char* at, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    size_t n = 0;
    const int error = file.Read(offset + got, at + got, size - got, n);
    if (error == EINTR) continue;
    if (error != 0) return error;
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// Writes all of `bytes`, going on after partial and interrupted writes; 0 or the error number
// (ENOSPC when the OS takes no byte at all and gives no error).
inline int WriteAll(WritableFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    size_t put = 0;
    const int error = file.Write(bytes, put);
    if (error == EINTR) continue;
    if (error != 0) return error;
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(put);
  }
  return 0;
}

// Closes `file`; 0 or the error number. An interrupted close has closed the file all the same,
// and lost nothing written.
inline int CloseFile(WritableFile& file) {
  const int error = file.Close();
  return error == EINTR ? 0 : error;
}

// The folder holding `path`: its part before the last "/" ("/" for a name in the root, "." for
// a name without a folder).
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace ct
