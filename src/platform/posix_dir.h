#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a folder listing. `name` lives in the DirLister that listed it, until its next
// List call.
struct DirEntry {
  std::string_view name;
  bool is_dir = false;  // a directory, also one reached through a symbolic link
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
    bool is_dir;
  };
  std::unique_ptr<char[]> buffer_;  // what the kernel hands over, a batch at a time
  std::string names_;               // the matching names, back to back
  std::vector<Slot> slots_;
  std::vector<DirEntry> entries_;
};

}  // namespace platform
