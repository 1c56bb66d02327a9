#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_file_io.h"

namespace platform {

namespace {

// O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it changes nothing for a regular
// file. O_NOCTTY: a terminal device never becomes ours.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Reads the last `size` bytes of the file open at `fd` and closes it.
TailResult ReadTailAndClose(int fd, void* buffer, size_t size) {
  TailResult result{TailStatus::kShort, 0};
  struct stat st;
  if (fstat(fd, &st) != 0) {
    result = {TailStatus::kReadFailed, errno};
  } else if (S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(size)) {
    ssize_t got;
    do {
      got = pread(fd, buffer, size, st.st_size - static_cast<off_t>(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      result = {TailStatus::kReadFailed, errno};
    } else if (static_cast<size_t>(got) == size) {
      result = {TailStatus::kRead, 0};
    }
    // A shorter read means the file shrank since fstat: the tail is not there to be had.
  }
  close(fd);
  return result;
}

}  // namespace

TailResult ReadFileTail(const std::string& path, void* buffer, size_t size) {
  // The type first, links followed: a device, FIFO or socket is never opened.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return {TailStatus::kShort, 0};
  }
  const int fd = OpenPath(path, kReadFlags);
  if (fd < 0) return {TailStatus::kOpenFailed, errno};
  return ReadTailAndClose(fd, buffer, size);
}

TailResult ReadFileTail(const Folder& folder, const char* name, void* buffer, size_t size) {
  int fd;
  do {
    fd = openat(folder.descriptor(), name, kReadFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {TailStatus::kOpenFailed, errno};
  return ReadTailAndClose(fd, buffer, size);
}

TailResult ReadFileTail(const Folder& folder, const DirEntry& entry, void* buffer, size_t size) {
  if (entry.type == EntryType::kSpecial) return {TailStatus::kShort, 0};
  return ReadFileTail(folder, entry.name.data(), buffer, size);
}

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  // strerror would follow the locale that the window sets up; the rest of the sentence is
  // English, so the reason is too.
  if (const char* text = strerrordesc_np(error)) return text;
  return "Unknown error " + std::to_string(error);
}

}  // namespace platform
