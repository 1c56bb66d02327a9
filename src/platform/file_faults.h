#pragma once

#include <functional>

namespace platform {

// The calls on files that the platform layer makes for the database and the playlist, as a
// stand-in sees them.
enum class FileCall {
  kOpen,    // a file opened for reading
  kCreate,  // a file made or opened for writing, a lock file included
  kRead,
  kWrite,
  kSync,  // a file's bytes or a folder's names handed to the disk
  kClose,
  kRename,
  kLink,
  kRemove,
  kLock,
};

// One call: its kind and the names it takes, where it takes any (`path` the first, `to` the
// second of a rename or a link); empty otherwise.
struct FileCallInfo {
  FileCall call;
  const char* path;  // not owned; "" for a call on an open file
  const char* to;    // not owned; "" unless the call takes two names
};

// What a stand-in makes of a read or a write: carry it out for fewer bytes than asked.
inline constexpr int kShortTransfer = -1;

// A stand-in consulted before every such call, so that a test can fail any one of them: it
// gives 0 to carry the call out, an error number for the call to fail with (EINTR: as if a
// signal interrupted it), or kShortTransfer. It may be called from several threads at once.
// An empty function removes it; set only while no file call runs.
void SetFileFaults(std::function<int(const FileCallInfo&)> faults);

// For the platform layer: what the stand-in makes of the call, 0 when there is none.
int FileFault(FileCall call, const char* path = "", const char* to = "");

}  // namespace platform
