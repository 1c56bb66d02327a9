#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a listed entry is, links followed.
enum class EntryType : uint8_t {
  kFolder,
  kFile,     // a regular file
  kSpecial,  // a device, FIFO or socket: opening one could block, or make a device act
  kUnknown,  // it could not be told (a dangling link, an entry gone since it was listed)
};

// One entry of a folder listing. `name` lives in the DirLister that listed it, until its next
// List call.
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

// Whether `name` matches the wildcard `mask`: "*" matches any run of bytes, "?" one byte, and
// ASCII letters match in either case ("SONG.MP3" matches "*.mp3"). Other bytes match themselves.
bool MatchesMask(std::string_view name, std::string_view mask);

// The order of a listing: below zero when `a` comes first. Byte by byte with a-z taken as A-Z and
// every other byte by its code, a name that is the start of another first; names equal so are
// ordered by their plain bytes. The same order on every file system and machine.
int CompareNames(std::string_view a, std::string_view b);

// A folder open for listing and for opening its entries by name, so that a walk builds no full
// path to reach a file and no file is looked up from the root again. Closed by the destructor.
// Usable from any thread; one Folder may serve several threads' reads at once.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder at `path` (following links) and takes its identity; false, leaving this
  // closed, when it cannot be opened, is not a folder, or lies on one of the kernel's own file
  // systems (proc, sysfs, devtmpfs, devpts, cgroup, debugfs, tracefs, securityfs, configfs,
  // bpf, pstore), whose entries are no one's files. A path of any length is opened.
  bool Open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  const FolderId& id() const { return id_; }
  // The OS's descriptor, for the platform layer's own calls; -1 while closed.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  FolderId id_;
};

// The entries of one folder, made by List and kept until the next List or the end of the
// listing. Each name is followed by a zero byte in memory, so `name.data()` can be handed to the
// OS as it stands. A listing may be moved to another thread; its names do not move with it.
class FolderListing {
 public:
  // Lists every entry of `folder`, "." and ".." and hidden names included, in CompareNames order.
  // A read error part way ends the listing with the entries read until then. Reading the entries
  // moves the folder's read position: a Folder is listed once.
  void List(const Folder& folder);

  const std::vector<DirEntry>& entries() const { return entries_; }

 private:
  std::vector<char> names_;  // the names back to back, each ending in a zero byte
  std::vector<DirEntry> entries_;
};

// open(2) of `path` with `flags`, also for a path longer than the OS takes at once: such a path
// is opened a piece at a time, each piece relative to the folder before it, and at most two
// descriptors are open meanwhile. The descriptor, or -1 with errno set. For the platform layer's
// own calls.
int OpenPath(const std::string& path, int flags);

// 0 when `path` can be opened as a folder, else the OS's error number (ENOTDIR for a file).
int FolderOpenError(const std::string& path);

// Lists folders. One lister serves any number of listings and keeps its buffers, so a walk stops
// allocating once they have grown to its largest folder.
class DirLister {
 public:
  DirLister();
  ~DirLister();
  DirLister(const DirLister&) = delete;
  DirLister& operator=(const DirLister&) = delete;

  // Lists the entries of `folder` whose names match `mask`, "." and ".." and hidden names
  // included, in CompareNames order; entries() holds them until the next call. When `id` is
  // given it receives the folder's identity. Returns false, listing nothing, when the folder
  // cannot be opened; a read error part way ends the listing with the entries read until then.
  bool List(const std::string& folder, std::string_view mask, FolderId* id = nullptr);

  const std::vector<DirEntry>& entries() const { return entries_; }

 private:
  struct Slot {
    uint32_t offset;
    uint32_t length;
    EntryType type;
  };
  std::unique_ptr<char[]> buffer_;  // what the kernel hands over, a batch at a time
  std::string names_;               // the matching names, back to back
  std::vector<Slot> slots_;
  std::vector<DirEntry> entries_;
};

}  // namespace platform
