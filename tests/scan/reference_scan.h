#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "CT/tags/id3v1.h"
#include "fakes/files.h"
#include "fakes/global_state.h"
#include "platform/posix_dir.h"

namespace fakes {

// The last `size` bytes of the file at `path`, read by its whole path (of any length) as the
// scan reads a listed entry relative to its folder: a device, FIFO or socket (links followed) is
// not opened, a file shorter than `size` or no regular file gives kShort.
inline ct::TailResult ReadFileTail(const std::string& path, void* buffer, size_t size) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return {ct::TailStatus::kShort, 0};
  }
  const int fd = platform::OpenPath(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {ct::TailStatus::kOpenFailed, errno};
  ct::TailResult result{ct::TailStatus::kShort, 0};
  if (fstat(fd, &st) != 0) {
    result = {ct::TailStatus::kReadFailed, errno};
  } else if (S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(size)) {
    const ssize_t got = pread(fd, buffer, size, st.st_size - static_cast<off_t>(size));
    if (got < 0) {
      result = {ct::TailStatus::kReadFailed, errno};
    } else if (static_cast<size_t>(got) == size) {
      result = {ct::TailStatus::kRead, 0};
    }
  }
  close(fd);
  return result;
}

// Reads the tag of the file at `path` into the cursor record of `list` and appends (one record,
// tagged or not). An empty path appends nothing. A file shorter than a tag, or not a regular
// file, has no tag. When the file cannot be opened or read, its record is appended with the
// "нет тега" texts and then ct::Error is thrown: `Cannot open file "<path>". <reason>` (or
// "Cannot read file").
inline void ReadTagFile(const std::string& path, ct::TagList& list) {
  if (path.empty()) return;
  unsigned char tag[ct::kTagSize];
  const ct::TailResult result = ReadFileTail(path, tag, ct::kTagSize);
  ct::AppendTagBlock(list, path, tag, result.status == ct::TailStatus::kRead);
  if (result.status == ct::TailStatus::kOpenFailed) {
    throw ct::FileError("Cannot open file", path, platform::ErrorText(result.error));
  }
  if (result.status == ct::TailStatus::kReadFailed) {
    throw ct::FileError("Cannot read file", path, platform::ErrorText(result.error));
  }
}

// Lists folders by their paths, each entry's type taken by a stat of its own (links followed),
// in CompareNames order; the reference for the listings of the file system's folders. A folder
// that the file system would not open for a walk (the kernel's own) lists nothing.
class DirLister {
 public:
  // Lists the entries of `folder` whose names match `mask`, "." and ".." and hidden names
  // included; entries() holds them until the next call. When `id` is given it receives the
  // folder's identity. Returns false, listing nothing, when the folder cannot be opened.
  bool List(const std::string& folder, std::string_view mask, ct::FolderId* id = nullptr) {
    entries_.clear();
    names_.clear();
    std::unique_ptr<ct::Folder> walked;
    if (Disk().OpenFolder(folder, walked) != 0) return false;
    const int fd = platform::OpenPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return false;
    }
    if (id != nullptr) *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return false;
    }
    while (const struct dirent* d = readdir(dir)) {
      if (ct::MatchesMask(d->d_name, mask)) names_.emplace_back(d->d_name);
    }
    std::sort(names_.begin(), names_.end(), [](const std::string& a, const std::string& b) {
      return ct::CompareNames(a, b) < 0;
    });
    for (const std::string& name : names_) {
      ct::EntryType type = ct::EntryType::kUnknown;
      if (fstatat(dirfd(dir), name.c_str(), &st, 0) == 0) {
        type = S_ISDIR(st.st_mode)   ? ct::EntryType::kFolder
               : S_ISREG(st.st_mode) ? ct::EntryType::kFile
                                     : ct::EntryType::kSpecial;
      }
      entries_.push_back({name, type == ct::EntryType::kFolder, type});
    }
    closedir(dir);
    return true;
  }

  const std::vector<ct::DirEntry>& entries() const { return entries_; }

 private:
  std::vector<std::string> names_;  // the names entries_ names into
  std::vector<ct::DirEntry> entries_;
};

// The scan as the plain walk does it, the reference for the faster ones: each folder listed
// twice, by its path with DirLister (once for its sub-folders, once for the mask), each file read
// by its full path with ReadTagFile, one after another. A file ReadTagFile fails on keeps the
// record it appended, is counted, the first one's message kept, and the walk goes on.
inline ct::ScanResult ReferenceScan(std::string_view path, std::string_view mask,
                                    ct::TagList list) {
  ct::ScanResult result;
  struct Hash {
    size_t operator()(const ct::FolderId& id) const {
      return std::hash<uint64_t>()(id.inode) ^ id.device;
    }
  };
  struct StackOwner {
    ct::TStackPtr* top = nullptr;
    ~StackOwner() {
      while (top != nullptr) ct::PopFolder(top);
    }
  } stack;
  std::unordered_set<ct::FolderId, Hash> visited;
  DirLister lister;
  std::string folder(path);
  do {
    ct::PopFolder(stack.top);
    ct::FolderId id;
    if (lister.List(folder, "*", &id) && visited.insert(id).second) {
      for (const ct::DirEntry& e : lister.entries()) {
        if (ct::IsFolderEntry(e) && e.name.front() != '.') {
          ct::PushFolder(stack.top, folder + std::string(e.name) + "/");
        }
      }
      if (lister.List(folder, mask)) {
        for (const ct::DirEntry& e : lister.entries()) {
          if (ct::IsFolderEntry(e)) continue;
          try {
            ReadTagFile(folder + std::string(e.name), list);
          } catch (const ct::Error& error) {
            if (result.failed_files++ == 0) result.first_failure = error.what();
          }
        }
      }
    }
    if (stack.top != nullptr) folder = stack.top->Path;
  } while (stack.top != nullptr);
  return result;
}

// What one scan gave, to compare two walks by.
struct ScanOutcome {
  std::vector<std::string> records;  // every field of a record, one text each
  std::string failure;               // the first file that could not be read, empty when none
  int64_t failed_files = 0;
  int32_t counter = 0;
  bool cursor_kept = false;  // the caller's header still at the list's first record
};

// Runs `scan` over a new list, with the record numbering at 7 (it goes on from wherever it
// stands).
inline ScanOutcome RunScan(const std::function<ct::ScanResult(ct::TagList)>& scan) {
  ResetGlobals();
  ct::RecordCounter = 7;
  ct::TagList list;
  ct::InitTagList(list);
  ScanOutcome out;
  const ct::ScanResult result = scan(list);
  out.failure = result.first_failure;
  out.failed_files = result.failed_files;
  for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
    std::string line = std::to_string(r->Index) + "|" + std::to_string(r->HasTag) + "|";
    for (std::string_view t : {r->Path, r->Title, r->Artist, r->Album, r->Comment, r->Genre}) {
      line.append(t).push_back('|');
    }
    out.records.push_back(line + std::to_string(r->Year) + "|" + std::to_string(r->Track));
  }
  out.counter = ct::RecordCounter;
  out.cursor_kept = list.Current == list.First;
  ResetGlobals();
  return out;
}

}  // namespace fakes
