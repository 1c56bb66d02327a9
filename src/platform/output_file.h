#pragma once

#include <string>
#include <string_view>

namespace platform {

// A file written from its start: created when missing (permissions 0666 less the umask), emptied
// when it exists. Writes are collected in a buffer and handed to the OS whenever it fills, so a
// failing write shows up at the Write that flushed, or at the latest at Close. After a failure
// error() holds the OS's error number and the file takes no more writes.
class OutputFile {
 public:
  OutputFile() = default;
  // Closes a file still open, ignoring errors: only a failure path leaves one open.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for writing; false when it cannot be opened, or when it names something other
  // than a regular file (a FIFO, a device, a socket; error() is then kNotRegularFile).
  bool Open(const std::string& path);
  // Appends `bytes`; false when a write to the OS failed.
  bool Write(std::string_view bytes);
  // Writes out what is buffered and closes; false when that write or the close failed. The file
  // is closed either way.
  bool Close();

  int error() const { return error_; }

 private:
  bool Flush();

  int fd_ = -1;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace platform
