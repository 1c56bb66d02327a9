#include "platform/posix_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/posix_file_system.h"

namespace platform {
namespace {

// One getdents64 batch; a folder of a hundred entries arrives in a single call.
constexpr size_t kBufferSize = 32 * 1024;

// d_type is exact for every entry but a symbolic link, and on a file system that gives none;
// those need a stat, which follows links, so that a link counts as what it points at. An entry
// that cannot be stat'ed (a dangling link) is of unknown type.
ct::EntryType TypeOf(int dir_fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return ct::EntryType::kFolder;
    case DT_REG:
      return ct::EntryType::kFile;
    case DT_CHR:
    case DT_BLK:
    case DT_FIFO:
    case DT_SOCK:
      return ct::EntryType::kSpecial;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st;
      if (fstatat(dir_fd, name, &st, 0) != 0) return ct::EntryType::kUnknown;
      if (S_ISDIR(st.st_mode)) return ct::EntryType::kFolder;
      return S_ISREG(st.st_mode) ? ct::EntryType::kFile : ct::EntryType::kSpecial;
    }
    default:
      return ct::EntryType::kUnknown;
  }
}

// The devices of the devtmpfs mounts this process sees, from the mount table. devtmpfs gives
// the f_type of tmpfs (or of ramfs), so only its mount entry tells it apart. It is mounted once
// at boot and keeps its device, so the table is read once.
const std::vector<dev_t>& DevtmpfsDevices() {
  static std::vector<dev_t> devices;
  static std::once_flag once;
  std::call_once(once, [] {
    FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr) return;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, table) > 0) {
      // "36 35 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw": the device is the third
      // field, the type the first after " - ".
      unsigned major_number = 0, minor_number = 0;
      if (std::sscanf(line, "%*s %*s %u:%u", &major_number, &minor_number) != 2) continue;
      const char* rest = std::strstr(line, " - ");
      if (rest != nullptr && std::strncmp(rest + 3, "devtmpfs ", 9) == 0) {
        devices.push_back(makedev(major_number, minor_number));
      }
    }
    std::free(line);
    std::fclose(table);
  });
  return devices;
}

// Whether the folder open at `fd` lies on one of the kernel's own file systems, by the file
// system's magic number (glibc names only some of them).
bool OnKernelFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case 0x9FA0U:      // proc
    case 0x62656572U:  // sysfs
    case 0x1CD1U:      // devpts
    case 0x27E0EBU:    // cgroup
    case 0x63677270U:  // cgroup2
    case 0x64626720U:  // debugfs
    case 0x74726163U:  // tracefs
    case 0x73636673U:  // securityfs
    case 0x62656570U:  // configfs
    case 0xCAFE4A11U:  // bpf
    case 0x6165676CU:  // pstore
      return true;
    case 0x01021994U:  // tmpfs, or devtmpfs
    case 0x858458F6U:  // ramfs, or devtmpfs built without tmpfs
    {
      struct stat st;
      if (fstat(fd, &st) != 0) return false;
      const std::vector<dev_t>& devices = DevtmpfsDevices();
      return std::find(devices.begin(), devices.end(), st.st_dev) != devices.end();
    }
    default:
      return false;
  }
}

// O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it changes nothing for a regular
// file. O_NOCTTY: a terminal device never becomes ours.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int OpenAt(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = openat(folder, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the entry `name` of the folder `folder` for reading, or gives -1 with errno set. What
// the listing saw as a file may since have been replaced by a symbolic link to a device, which
// must not be opened: the open follows no link, and one met is looked at first and followed only
// to a regular file (ELOOP otherwise, which the caller takes for "not a regular file").
int OpenEntryAt(int folder, const char* name) {
  const int fd = OpenAt(folder, name, kReadFlags | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat st;
  if (fstatat(folder, name, &st, 0) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  // Replaced in between once more, it is caught by the type check after the open.
  return OpenAt(folder, name, kReadFlags);
}

// Whether an error of OpenEntryAt says that the entry is no regular file (a link to something
// else), so that nothing was opened and there is nothing to read.
bool NoFileThere(int error) { return error == ELOOP; }

// The folder open at `fd` as a ct::Folder, `fd` closed on failure; 0, the error number or
// ct::kKernelFolder. A folder on `parent_device`, the device of the folder it was opened in (one
// that is not on the kernel's file systems), is on that folder's file system, and is not asked
// which file system it is on.
constexpr uint64_t kNoParent = ~uint64_t{0};
int AdoptFolder(int fd, std::unique_ptr<ct::Folder>& folder, uint64_t parent_device = kNoParent);

// Reads the last `size` bytes of the file open at `fd` and closes it.
ct::TailResult ReadTailAndClose(int fd, void* buffer, size_t size) {
  ct::TailResult result{ct::TailStatus::kShort, 0};
  struct stat st;
  if (fstat(fd, &st) != 0) {
    result = {ct::TailStatus::kReadFailed, errno};
  } else if (S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(size)) {
    ssize_t got;
    do {
      got = pread(fd, buffer, size, st.st_size - static_cast<off_t>(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      result = {ct::TailStatus::kReadFailed, errno};
    } else if (static_cast<size_t>(got) == size) {
      result = {ct::TailStatus::kRead, 0};
    }
    // A shorter read means the file shrank since fstat: the tail is not there to be had.
  }
  close(fd);
  return result;
}

// The first eight bytes of a name (fewer, then zero bytes: no name holds one) with a-z taken as
// A-Z, the first in the highest byte: two names whose keys differ are in the order of their keys
// by CompareNames, which compares the same bytes so; equal keys leave it to CompareNames.
uint64_t SortKey(const char* name, size_t length) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    const auto c = i < length ? static_cast<unsigned char>(name[i]) : 0;
    key = key << 8 | (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  return key;
}

class PosixFolder : public ct::Folder {
 public:
  PosixFolder(int fd, ct::FolderId id) : fd_(fd), id_(id) {}
  ~PosixFolder() override { close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  ct::FolderId id() const override { return id_; }

  int List(ct::FolderListing& listing) override {
    struct Slot {
      uint64_t key;  // the name's first eight bytes as CompareNames takes them, the first highest
      uint32_t offset;
      uint32_t length;
      ct::EntryType type;
    };
    // Each thread keeps its own batch buffer and slots, so that listing allocates only while
    // they grow to the largest folder it has met.
    thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    thread_local std::vector<Slot> slots;
    slots.clear();
    std::vector<char>& names = listing.names;
    names.clear();
    listing.entries.clear();
    int error = 0;
    for (;;) {
      const ssize_t got = getdents64(fd_, buffer.get(), kBufferSize);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) break;  // the end, or an error: keep what was read
      // The batch's names take fewer bytes than the batch: room for them at once, not each time
      // the names outgrow it (and at least twice the room before, for a folder of many batches).
      if (const size_t need = names.size() + static_cast<size_t>(got); need > names.capacity()) {
        names.reserve(std::max(need, 2 * names.capacity()));
      }
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
        at += d->d_reclen;
        const size_t length = std::strlen(d->d_name);
        slots.push_back(Slot{SortKey(d->d_name, length), static_cast<uint32_t>(names.size()),
                             static_cast<uint32_t>(length), TypeOf(fd_, d->d_name, d->d_type)});
        names.insert(names.end(), d->d_name, d->d_name + length + 1);
      }
    }
    // The names are in place only now that `names` has stopped growing.
    const char* base = names.data();
    std::sort(slots.begin(), slots.end(), [base](const Slot& a, const Slot& b) {
      if (a.key != b.key) return a.key < b.key;
      return ct::CompareNames({base + a.offset, a.length}, {base + b.offset, b.length}) < 0;
    });
    listing.entries.reserve(slots.size());
    for (const Slot& s : slots) {
      listing.entries.push_back(
          ct::DirEntry{{base + s.offset, s.length}, s.type == ct::EntryType::kFolder, s.type});
    }
    return error;
  }

  ct::TailResult ReadTail(const ct::DirEntry& entry, void* buffer, size_t size) override {
    if (entry.type == ct::EntryType::kSpecial) return {ct::TailStatus::kShort, 0};
    const int fd = OpenEntryAt(fd_, entry.name.data());
    if (fd < 0) {
      const int error = errno;
      if (NoFileThere(error)) return {ct::TailStatus::kShort, 0};
      return {ct::TailStatus::kOpenFailed, error};
    }
    return ReadTailAndClose(fd, buffer, size);
  }

  int OpenEntry(const ct::DirEntry& entry, std::unique_ptr<ct::ReadableFile>& file) override {
    file.reset();
    if (entry.type == ct::EntryType::kSpecial) return ct::kNotRegularFile;
    const int fd = OpenEntryAt(fd_, entry.name.data());
    if (fd < 0) return NoFileThere(errno) ? ct::kNotRegularFile : errno;
    return AdoptForReading(fd, file);
  }

  int OpenFolder(const ct::DirEntry& entry, std::unique_ptr<ct::Folder>& folder) override {
    folder.reset();
    const int fd = OpenAt(fd_, entry.name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    return AdoptFolder(fd, folder, id_.device);
  }

 private:
  const int fd_;
  const ct::FolderId id_;
};

int AdoptFolder(int fd, std::unique_ptr<ct::Folder>& folder, uint64_t parent_device) {
  int error = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (static_cast<uint64_t>(st.st_dev) != parent_device && OnKernelFileSystem(fd)) {
    error = ct::kKernelFolder;
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  folder = std::make_unique<PosixFolder>(
      fd, ct::FolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  return 0;
}

}  // namespace

int OpenPath(const std::string& path, int flags) {
  auto open_at = [](int at, const char* name, int how) {
    int fd;
    do {
      fd = openat(at, name, how);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  if (path.size() < PATH_MAX) return open_at(AT_FDCWD, path.c_str(), flags);
  // Pieces that end at a separator and that the OS takes at once; the folders on the way are
  // opened only to be walked through (O_PATH), which needs no more than the plain open would.
  int at = AT_FDCWD;
  size_t from = 0;
  std::string piece;
  while (path.size() - from >= PATH_MAX) {
    const size_t cut = path.rfind('/', from + PATH_MAX - 2);
    if (cut == std::string::npos || cut < from) {
      if (at != AT_FDCWD) close(at);
      errno = ENAMETOOLONG;
      return -1;
    }
    piece.assign(path, from, cut + 1 - from);
    const int next = open_at(at, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    if (at != AT_FDCWD) close(at);
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = next;
    // A piece after the first never starts with a separator, which would lead back to the root.
    from = path.find_first_not_of('/', cut + 1);
    if (from == std::string::npos) from = path.size();
  }
  const int fd = open_at(at, from < path.size() ? path.c_str() + from : ".", flags);
  const int error = errno;
  if (at != AT_FDCWD) close(at);
  errno = error;
  return fd;
}

int OpenWalkedFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) {
  folder.reset();
  const int fd = OpenPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  return AdoptFolder(fd, folder);
}

}  // namespace platform
