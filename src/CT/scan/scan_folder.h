#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/iface/dialogs.h"
#include "platform/posix_dir.h"

namespace ct {

// The folder picker: the chosen folder's path, or empty when the user cancelled. An item without
// a file-system path counts as a cancel.
std::string BrowseForFolder(Dialogs& dialogs, std::string_view title, uint32_t flags);

// How ScanFolder reads. The records are the same whatever it says.
struct ScanOptions {
  // Files and folders read at once. 1: one after another on the caller's thread. 0: chosen for
  // the folder and the machine: 64 on a network or FUSE share, whose every call waits on the
  // other side; else four per usable CPU up to 64, and on one CPU the plain walk.
  int threads = 0;
};

// What ScanFolder uses when its caller gives no options; the headless tool sets it from its
// environment.
extern ScanOptions DefaultScanOptions;

// Appends one record per file below `path` (which ends in "/") whose name matches `mask`, in
// depth-first order: a folder's files, then its sub-folders last-listed first. Appends through
// its own copy of the header, so the caller's cursor stays. Folders that cannot be listed add
// nothing, and a folder reached a second time (a symbolic-link loop) is not visited again; a
// file that cannot be opened gets its record and then ends the scan with ct::Error
// "Cannot open file ..." (the records appended so far stay, none after it). With more than one
// thread, files and folders are read ahead in parallel, and the records are still appended on
// the caller's thread in the walk's order.
void ScanFolder(std::string_view path, std::string_view mask, TagList list,
                const ScanOptions& options = DefaultScanOptions);

// One folder still to be visited: a node of the scan's stack, owned by the node above it or, at
// the top, by the scan. `Path` ends in "/".
struct TStackPtr {
  std::string Path;
  TStackPtr* Next = nullptr;  // the node below; empty at the bottom
};

// Puts a node holding `path` on top of `stack` (empty when the stack is empty).
void PushFolder(TStackPtr*& stack, std::string path);
// Removes and frees the top node, if there is one.
void PopFolder(TStackPtr*& stack);

// Whether a listed entry is a folder (also through a symbolic link).
bool IsFolderEntry(const platform::DirEntry& entry);

}  // namespace ct
