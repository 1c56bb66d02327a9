#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "CT/catalog/tag_list.h"
#include "CT/scan/id3v1.h"
#include "CT/scan/scan_folder.h"
#include "platform/posix_dir.h"

namespace fakes {

// The scan as the plain walk does it, the reference for the faster ones: each folder listed
// twice, by its path (once for its sub-folders, once for the mask), each file read by its full
// path with ReadTagFile, one after another. Throws what ReadTagFile throws.
inline void ReferenceScan(std::string_view path, std::string_view mask, ct::TagList list) {
  struct Hash {
    size_t operator()(const platform::FolderId& id) const {
      return std::hash<uint64_t>()(id.inode) ^ id.device;
    }
  };
  struct StackOwner {
    ct::TStackPtr* top = nullptr;
    ~StackOwner() {
      while (top != nullptr) ct::PopFolder(top);
    }
  } stack;
  std::unordered_set<platform::FolderId, Hash> visited;
  platform::DirLister lister;
  std::string folder(path);
  do {
    ct::PopFolder(stack.top);
    platform::FolderId id;
    if (lister.List(folder, "*", &id) && visited.insert(id).second) {
      for (const platform::DirEntry& e : lister.entries()) {
        if (ct::IsFolderEntry(e) && e.name.front() != '.') {
          ct::PushFolder(stack.top, folder + std::string(e.name) + "/");
        }
      }
      if (lister.List(folder, mask)) {
        for (const platform::DirEntry& e : lister.entries()) {
          if (!ct::IsFolderEntry(e)) ct::ReadTagFile(folder + std::string(e.name), list);
        }
      }
    }
    if (stack.top != nullptr) folder = stack.top->Path;
  } while (stack.top != nullptr);
}

}  // namespace fakes
