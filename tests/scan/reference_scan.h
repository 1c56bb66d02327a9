#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/error.h"
#include "CT/scan/id3v1.h"
#include "CT/scan/scan_folder.h"
#include "fakes/global_state.h"
#include "platform/posix_dir.h"

namespace fakes {

// The scan as the plain walk does it, the reference for the faster ones: each folder listed
// twice, by its path (once for its sub-folders, once for the mask), each file read by its full
// path with ReadTagFile, one after another. A file ReadTagFile fails on keeps the record it
// appended, is counted, the first one's message kept, and the walk goes on.
inline ct::ScanResult ReferenceScan(std::string_view path, std::string_view mask,
                                    ct::TagList list) {
  ct::ScanResult result;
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
          if (ct::IsFolderEntry(e)) continue;
          try {
            ct::ReadTagFile(folder + std::string(e.name), list);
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
