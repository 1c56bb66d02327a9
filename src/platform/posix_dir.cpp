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

namespace platform {
namespace {

// One getdents64 batch; a folder of a hundred entries arrives in a single call.
constexpr size_t kBufferSize = 32 * 1024;

inline unsigned char Upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

inline bool SameLetter(char a, char b) {
  return Upper(static_cast<unsigned char>(a)) == Upper(static_cast<unsigned char>(b));
}

// d_type is exact for every entry but a symbolic link, and on a file system that gives none;
// those need a stat, which follows links, so that a link counts as what it points at. An entry
// that cannot be stat'ed (a dangling link) is of unknown type.
EntryType TypeOf(int dir_fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryType::kFolder;
    case DT_REG:
      return EntryType::kFile;
    case DT_CHR:
    case DT_BLK:
    case DT_FIFO:
    case DT_SOCK:
      return EntryType::kSpecial;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st;
      if (fstatat(dir_fd, name, &st, 0) != 0) return EntryType::kUnknown;
      if (S_ISDIR(st.st_mode)) return EntryType::kFolder;
      return S_ISREG(st.st_mode) ? EntryType::kFile : EntryType::kSpecial;
    }
    default:
      return EntryType::kUnknown;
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

// A folder to walk, open for listing; -1 when it cannot be opened or is the kernel's.
int OpenWalkedFolder(const std::string& path) {
  const int fd = OpenPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (OnKernelFileSystem(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*") return true;
  // Greedy match; on a mismatch the last "*" takes one byte more and the rest is tried again.
  // Each byte of the name is retried at most once per "*", so no mask can make this blow up.
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || SameLetter(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = Upper(static_cast<unsigned char>(a[i]));
    const int y = Upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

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

int FolderOpenError(const std::string& path) {
  const int fd = OpenPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

bool Folder::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  fd_ = OpenWalkedFolder(path);
  if (fd_ < 0) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  id_.device = static_cast<uint64_t>(st.st_dev);
  id_.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

void FolderListing::List(const Folder& folder) {
  struct Slot {
    uint32_t offset;
    uint32_t length;
    EntryType type;
  };
  // Each thread keeps its own batch buffer and slots, so that listing allocates only while they
  // grow to the largest folder it has met.
  thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  thread_local std::vector<Slot> slots;
  slots.clear();
  names_.clear();
  entries_.clear();
  const int fd = folder.descriptor();
  if (fd < 0) return;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.get(), kBufferSize);
    if (got <= 0) break;  // the end, or an error: keep what was read
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
      at += d->d_reclen;
      const size_t length = std::strlen(d->d_name);
      slots.push_back(Slot{static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(length),
                           TypeOf(fd, d->d_name, d->d_type)});
      names_.insert(names_.end(), d->d_name, d->d_name + length + 1);
    }
  }
  const char* base = names_.data();
  std::sort(slots.begin(), slots.end(), [base](const Slot& a, const Slot& b) {
    return CompareNames({base + a.offset, a.length}, {base + b.offset, b.length}) < 0;
  });
  entries_.reserve(slots.size());
  for (const Slot& s : slots) {
    entries_.push_back(DirEntry{{base + s.offset, s.length}, s.type == EntryType::kFolder, s.type});
  }
}

DirLister::DirLister() : buffer_(new char[kBufferSize]) {}
DirLister::~DirLister() = default;

bool DirLister::List(const std::string& folder, std::string_view mask, FolderId* id) {
  entries_.clear();
  slots_.clear();
  names_.clear();
  const int fd = OpenWalkedFolder(folder);
  if (fd < 0) return false;
  if (id != nullptr) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return false;
    }
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
  }
  for (;;) {
    const ssize_t got = getdents64(fd, buffer_.get(), kBufferSize);
    if (got <= 0) break;  // the end, or an error: keep what was read
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + at);
      at += d->d_reclen;
      const std::string_view name(d->d_name);
      if (!MatchesMask(name, mask)) continue;
      slots_.push_back(Slot{static_cast<uint32_t>(names_.size()),
                            static_cast<uint32_t>(name.size()), TypeOf(fd, d->d_name, d->d_type)});
      names_.append(name);
    }
  }
  close(fd);

  // The names are in place only now that names_ has stopped growing.
  const char* base = names_.data();
  std::sort(slots_.begin(), slots_.end(), [base](const Slot& a, const Slot& b) {
    return CompareNames({base + a.offset, a.length}, {base + b.offset, b.length}) < 0;
  });
  entries_.reserve(slots_.size());
  for (const Slot& s : slots_) {
    entries_.push_back(DirEntry{{base + s.offset, s.length}, s.type == EntryType::kFolder, s.type});
  }
  return true;
}

}  // namespace platform
