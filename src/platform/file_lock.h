#pragma once

#include <string>

namespace platform {

// An advisory lock on a whole file (flock(2)), for programs that agree to take it before they
// touch the files it stands for. Held until Unlock, another Lock or the destructor; the OS also
// lets go of it when the process ends, however it ends.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the lock file `path` as it is, or, with `make` set, makes it (empty, permissions 0666
  // less the umask) when it is missing and the folder lets us; where it may not be written it is
  // opened for reading. 0 or the OS's error number.
  int Open(const std::string& path, bool make);
  // Waits until the lock is ours: shared with other readers, or exclusive. A lock already held is
  // converted, which lets go of it first. 0 or the OS's error number.
  int Lock(bool exclusive);
  // Lets go of the lock and closes the file.
  void Close();

  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Whether Lock's error `error` says that the file system keeps no locks at all, so that the
// lock can only be gone without.
bool NoLocksThere(int error);

}  // namespace platform
