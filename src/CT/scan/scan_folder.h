#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/error.h"
#include "CT/iface/dialogs.h"
#include "CT/iface/file_system.h"
#include "CT/iface/long_work.h"
#include "CT/tags/id3v2.h"

namespace ct {

// The folder picker: the chosen folder's path, or empty when the user cancelled. An item without
// a file-system path counts as a cancel.
std::string BrowseForFolder(Dialogs& dialogs, std::string_view title, uint32_t flags);

// How ScanFolder reads. The records are the same whatever `threads` says.
struct ScanOptions {
  ScanOptions() = default;
  // So that ScanOptions{4} asks for four threads.
  ScanOptions(int threads) : threads(threads) {}

  // Files and folders read at once. 1: one after another on the caller's thread. 0: chosen for
  // the folder and the machine: 64 on a network or FUSE share, whose every call waits on the
  // other side; else four per usable CPU up to 64, and on one CPU the plain walk.
  int threads = 0;
  // Whether a file without an ID3v1 tag whose start holds an ID3v2 tag gets its record from that
  // tag (AppendId3v2, in the code page of the list's store). A file with an ID3v1 tag keeps it,
  // and costs no more than with this off.
  bool read_id3v2 = false;
  // What reads the frames of those tags; must be set when read_id3v2 is. Not owned.
  const Id3v2Parser* id3v2 = nullptr;
  // Null, or where the scan counts each record appended (in `done`) and learns that it is to
  // end early (`stop`): the records appended until then stay, no others follow.
  WorkProgress* progress = nullptr;
};

// How a scan ended: the files and folders it could not open or read, and whether it was stopped
// early.
struct ScanResult {
  // The message of the first file or folder that could not be opened or read, in the walk's
  // order: `Cannot open file "<path>". <reason>` (or "Cannot read file"), `Cannot open folder
  // "<path>". <reason>` (the path without its last "/"); empty when there was none.
  std::string first_failure;
  int64_t failed_files = 0;    // the files among them, that first one included when it is one
  int64_t failed_folders = 0;  // the folders that could not be opened or listed, likewise
  bool first_is_folder = false;
  // The folder that was asked for could not be opened or listed: nothing was appended, and
  // first_failure says why.
  bool folder_failed = false;
  bool stopped = false;  // ended early through ScanOptions::progress

  int64_t failures() const { return failed_files + failed_folders; }
};

// The message for the user about the files and folders of `result` that could not be opened or
// read: the first one's, followed, when there were others, by a sentence giving their number:
// `Cannot open file "/m/z.mp3". No such file or directory. 2 more files could not be opened or
// read.` ("folders", or "files or folders" where the others are folders or both). Empty when
// everything was read.
std::string ScanFailureMessage(const ScanResult& result);

// Thrown by "Искать MP3" once it has listed what the scan read, when some files or folders
// below the chosen one could not be opened or read; what() is ScanFailureMessage.
struct UnreadFilesError : Error {
  using Error::Error;
};

// What ScanFolder uses when its caller gives no options; the window sets `read_id3v2` from its
// settings, the headless tool both fields from its options and environment.
extern ScanOptions DefaultScanOptions;

// Whether `name` matches the wildcard `mask`: "*" matches any run of bytes, "?" one byte, and
// ASCII letters match in either case ("SONG.MP3" matches "*.mp3"). Other bytes match themselves.
bool MatchesMask(std::string_view name, std::string_view mask);

// Appends one record per file below `path` (which ends in "/") in `files` whose name matches
// `mask`, in depth-first order: a folder's files, then its sub-folders last-listed first. Appends
// through its own copy of the header, so the caller's cursor stays. Depth is no limit: a file
// whose path is longer than the OS takes at once still gets its record, with its whole path, and
// a folder deep down is opened relative to the folder above it, so that a deep chain costs each
// folder the same. When `path` itself cannot be opened or listed (or lies on one of the kernel's
// own file systems), nothing is appended and the result says so (folder_failed). Below it, the
// kernel's own file systems (proc, sysfs and the like) add nothing, nor does a folder reached a
// second time (a symbolic-link loop); a folder that cannot be opened or listed adds nothing either,
// is noted in the result, and the scan goes on. A device, FIFO or socket that matches gets the
// record of a file without a tag and is never opened. A file that cannot be opened or read (also
// one gone since its folder was listed) gets its record with the "нет тега" texts, is noted in
// the result, and the scan goes on. With more than one thread, files and folders are read ahead
// in parallel, and the records are still appended on the caller's thread in the walk's order.
ScanResult ScanFolder(FileSystem& files, std::string_view path, std::string_view mask, TagList list,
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
bool IsFolderEntry(const DirEntry& entry);

}  // namespace ct
