#include "CT/scan/scan_folder.h"

#include <unordered_set>

#include "CT/scan/id3v1.h"

namespace ct {
namespace {

// Frees whatever the stack still holds when the scan ends, also when a file fails to open.
struct StackOwner {
  TStackPtr* top = nullptr;
  ~StackOwner() {
    while (top != nullptr) PopFolder(top);
  }
};

struct FolderIdHash {
  size_t operator()(const platform::FolderId& id) const {
    return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

}  // namespace

std::string BrowseForFolder(Dialogs& dialogs, std::string_view title, uint32_t flags) {
  return dialogs.PickFolder(title, flags);
}

void PushFolder(TStackPtr*& stack, std::string path) {
  stack = new TStackPtr{std::move(path), stack};
}

void PopFolder(TStackPtr*& stack) {
  if (stack == nullptr) return;
  TStackPtr* top = stack;
  stack = top->Next;
  delete top;
}

bool IsFolderEntry(const platform::DirEntry& entry) { return entry.is_dir; }

void ScanFolder(std::string_view path, std::string_view mask, TagList list) {
  platform::DirLister lister;
  StackOwner stack;
  std::unordered_set<platform::FolderId, FolderIdHash> visited;
  std::string folder(path);
  std::string file;  // reused for every file, so that a file's path costs no allocation
  do {
    // On the first pass the stack is empty; later its top is the folder about to be visited.
    PopFolder(stack.top);
    platform::FolderId id;
    if (lister.List(folder, "*", &id) && visited.insert(id).second) {
      // The dot rule also skips "." and "..".
      for (const platform::DirEntry& e : lister.entries()) {
        if (IsFolderEntry(e) && e.name.front() != '.') {
          std::string sub;
          sub.reserve(folder.size() + e.name.size() + 1);
          sub.append(folder).append(e.name).push_back('/');
          PushFolder(stack.top, std::move(sub));
        }
      }
      // A second listing for the mask; names beginning with a dot are read like any other.
      if (lister.List(folder, mask)) {
        for (const platform::DirEntry& e : lister.entries()) {
          if (IsFolderEntry(e)) continue;
          file.assign(folder).append(e.name);
          ReadTagFile(file, list);
        }
      }
    }
    if (stack.top != nullptr) folder = stack.top->Path;
  } while (stack.top != nullptr);
}

}  // namespace ct
