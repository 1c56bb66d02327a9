#include "platform/posix_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// d_type is exact for most entries; a symbolic link and a file system that gives no type need
// a stat, which follows links so that a link to a folder counts as a folder. An entry that
// cannot be stat'ed (a dangling link) is no folder.
bool IsDirectory(int dir_fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return true;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st;
      return fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    default:
      return false;
  }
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

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

bool Folder::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  do {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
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
    bool is_dir;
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
                           IsDirectory(fd, d->d_name, d->d_type)});
      names_.insert(names_.end(), d->d_name, d->d_name + length + 1);
    }
  }
  const char* base = names_.data();
  std::sort(slots.begin(), slots.end(), [base](const Slot& a, const Slot& b) {
    return CompareNames({base + a.offset, a.length}, {base + b.offset, b.length}) < 0;
  });
  entries_.reserve(slots.size());
  for (const Slot& s : slots) entries_.push_back(DirEntry{{base + s.offset, s.length}, s.is_dir});
}

DirLister::DirLister() : buffer_(new char[kBufferSize]) {}
DirLister::~DirLister() = default;

bool DirLister::List(const std::string& folder, std::string_view mask, FolderId* id) {
  entries_.clear();
  slots_.clear();
  names_.clear();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
                            static_cast<uint32_t>(name.size()),
                            IsDirectory(fd, d->d_name, d->d_type)});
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
  for (const Slot& s : slots_) entries_.push_back(DirEntry{{base + s.offset, s.length}, s.is_dir});
  return true;
}

}  // namespace platform
