#pragma once

#include <cstddef>
#include <string>

#include "platform/posix_dir.h"

namespace platform {

// What ReadFileTail found.
enum class TailStatus {
  kRead,        // the buffer holds the file's last bytes
  kShort,       // opened, but shorter than the buffer or not a regular file: nothing was read
  kOpenFailed,  // the file could not be opened; `error` says why
  kReadFailed,  // opened, but reading failed; `error` says why
};

struct TailResult {
  TailStatus status;
  int error = 0;  // the OS's error number for the two failures
};

// Opens `path` for reading (open(2): other processes may read and write it meanwhile), reads
// its last `size` bytes into `buffer` and closes it again on every path. Only a regular file of
// at least `size` bytes is read; unless the result is kRead the buffer holds nothing of use.
// A device, FIFO or socket (links followed) is not opened at all: kShort. A path of any length
// is read.
TailResult ReadFileTail(const std::string& path, void* buffer, size_t size);

// The same for the entry `name` of `folder`, opened relative to it.
TailResult ReadFileTail(const Folder& folder, const char* name, void* buffer, size_t size);

// The same for an entry of `folder`'s listing. A device, FIFO or socket is not opened at all
// (some devices act when they are opened): kShort, as for a file without a tag. An entry that
// has gone since it was listed gives kOpenFailed.
TailResult ReadFileTail(const Folder& folder, const DirEntry& entry, void* buffer, size_t size);

// The OS's description of the error number `error`, in English whatever the locale:
// "No such file or directory"; "Not a regular file" for kNotRegularFile.
std::string ErrorText(int error);

}  // namespace platform
