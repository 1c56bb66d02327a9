#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/files.h"

namespace fakes {

// The calls on files that the database and the playlist make, as FileFaults sees them.
enum class FileCall {
  kOpen,    // a file opened for reading, a lock file opened as it is
  kCreate,  // a file made or opened for writing, a lock file included
  kRead,
  kWrite,
  kSync,  // a file's bytes or a folder's names handed to the disk
  kClose,
  kRename,
  kLink,
  kRemove,
  kLock,
  kSleep,  // a pause while another holds a lock; any fate but 0 ends it at once
};

inline constexpr int kFileCallKinds = static_cast<int>(FileCall::kSleep) + 1;

inline const char* FileCallName(FileCall call) {
  static constexpr const char* kNames[kFileCallKinds] = {"open",   "create", "read",   "write",
                                                         "sync",   "close",  "rename", "link",
                                                         "remove", "lock",   "sleep"};
  return kNames[static_cast<int>(call)];
}

// One call: its kind and the names it takes, where it takes any (`path` the first, `to` the
// second of a rename or a link); empty otherwise.
struct FileCallInfo {
  FileCall call;
  const char* path;  // not owned; "" for a call on an open file
  const char* to;    // not owned; "" unless the call takes two names
};

// What FileFaults may make of a read or a write: carry it out for fewer bytes than asked.
inline constexpr int kShortTransfer = -1;

// A file system over `base` (this machine's unless given) that counts the calls above by kind,
// notes them in `log` when `logging` is set, and fails the one chosen with FailAt, or whatever
// `on_call` decides: an error number for the call to fail with (EINTR: as if a signal interrupted
// it), or kShortTransfer. The other calls (a file's identity, folders, memory) go to `base`
// unseen. Calls from several threads are taken one at a time. The files it opens must be gone
// before it is.
class FileFaults : public FileSystemWrapper {
 public:
  explicit FileFaults(ct::FileSystem& base = Disk()) : FileSystemWrapper(base) {}
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // The call of kind `call` numbered `n` (from 0, counting from the decorator's start) gives
  // `error`, an error number or kShortTransfer.
  void FailAt(FileCall call, int n, int error) {
    fail_call_ = call;
    fail_at_ = n;
    fail_error_ = error;
  }
  int Count(FileCall call) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return counts_[static_cast<size_t>(call)];
  }

  // Asked for every call with its number among those of its kind, unless FailAt chose it; what
  // it gives is the call's fate: 0 to carry it out, an error number or kShortTransfer.
  std::function<int(const FileCallInfo&, int n)> on_call;
  bool logging = false;
  // "<kind> <path> <to>": the names' last parts, for the calls that take names.
  std::vector<std::string> log;

  int Open(const std::string& path, std::unique_ptr<ct::ReadableFile>& file) override {
    file.reset();
    if (const int fault = Failed(Take(FileCall::kOpen, path))) return fault;
    const int error = base().Open(path, file);
    if (file) file = std::make_unique<Readable>(*this, std::move(file));
    return error;
  }
  int Create(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    file.reset();
    if (const int fault = Failed(Take(FileCall::kCreate, path))) return fault;
    const int error = base().Create(path, file);
    if (file) file = std::make_unique<Writable>(*this, std::move(file));
    return error;
  }
  int CreatePrivate(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    file.reset();
    if (const int fault = Failed(Take(FileCall::kCreate, path))) return fault;
    const int error = base().CreatePrivate(path, file);
    if (file) file = std::make_unique<Writable>(*this, std::move(file));
    return error;
  }
  int Rewrite(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    file.reset();
    if (const int fault = Failed(Take(FileCall::kCreate, path))) return fault;
    const int error = base().Rewrite(path, file);
    if (file) file = std::make_unique<Writable>(*this, std::move(file));
    return error;
  }
  int OpenLock(const std::string& path, bool make, std::unique_ptr<ct::LockFile>& lock) override {
    lock.reset();
    if (const int fault = Failed(Take(make ? FileCall::kCreate : FileCall::kOpen, path))) {
      return fault;
    }
    const int error = base().OpenLock(path, make, lock);
    if (lock) lock = std::make_unique<Locking>(*this, std::move(lock));
    return error;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (const int fault = Failed(Take(FileCall::kRename, from, to))) return fault;
    return base().Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    if (const int fault = Failed(Take(FileCall::kLink, from, to))) return fault;
    return base().Link(from, to);
  }
  int Remove(const std::string& path) override {
    if (const int fault = Failed(Take(FileCall::kRemove, path))) return fault;
    return base().Remove(path);
  }
  int SyncFolder(const std::string& folder) override {
    if (const int fault = Failed(Take(FileCall::kSync, folder))) return fault;
    return base().SyncFolder(folder);
  }
  void Sleep(int milliseconds) override {
    if (Take(FileCall::kSleep) == 0) base().Sleep(milliseconds);
  }

 private:
  // The fault as the call's error: 0 when it is to be made (a short transfer included).
  static int Failed(int fault) { return fault > 0 ? fault : 0; }
  // Fewer bytes than asked, for a short transfer: half, and at least one.
  static size_t Shortened(int fault, size_t size) {
    return fault == kShortTransfer && size > 1 ? size / 2 : size;
  }
  static std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  int Take(FileCall call, const std::string& path = {}, const std::string& to = {}) {
    std::lock_guard<std::mutex> hold(mutex_);
    const int n = counts_[static_cast<size_t>(call)]++;
    if (logging) {
      std::string line = FileCallName(call);
      if (!path.empty()) line += " " + LastPart(path);
      if (!to.empty()) line += " " + LastPart(to);
      log.push_back(line);
    }
    if (call == fail_call_ && n == fail_at_) return fail_error_;
    return on_call ? on_call(FileCallInfo{call, path.c_str(), to.c_str()}, n) : 0;
  }

  class Readable : public ct::ReadableFile {
   public:
    Readable(FileFaults& faults, std::unique_ptr<ct::ReadableFile> file)
        : faults_(faults), file_(std::move(file)) {}
    // The file is closed whatever its fate.
    ~Readable() override { faults_.Take(FileCall::kClose); }
    int Read(uint64_t offset, char* at, size_t size, size_t& got) override {
      got = 0;
      const int fault = faults_.Take(FileCall::kRead);
      if (Failed(fault)) return fault;
      return file_->Read(offset, at, Shortened(fault, size), got);
    }
    uint64_t Size() const override { return file_->Size(); }

   private:
    FileFaults& faults_;
    std::unique_ptr<ct::ReadableFile> file_;
  };

  class Writable : public ct::WritableFile {
   public:
    Writable(FileFaults& faults, std::unique_ptr<ct::WritableFile> file)
        : faults_(faults), file_(std::move(file)) {}
    ~Writable() override {
      if (!closed_) faults_.Take(FileCall::kClose);
    }
    int Write(std::string_view bytes, size_t& put) override {
      put = 0;
      const int fault = faults_.Take(FileCall::kWrite);
      if (Failed(fault)) return fault;
      return file_->Write(bytes.substr(0, Shortened(fault, bytes.size())), put);
    }
    int Sync() override {
      if (const int fault = Failed(faults_.Take(FileCall::kSync))) return fault;
      return file_->Sync();
    }
    // A failed close has closed the file all the same.
    int Close() override {
      const int fault = Failed(faults_.Take(FileCall::kClose));
      closed_ = true;
      const int error = file_->Close();
      return fault != 0 ? fault : error;
    }
    ct::FileIdentity Identify() const override { return file_->Identify(); }

   private:
    FileFaults& faults_;
    std::unique_ptr<ct::WritableFile> file_;
    bool closed_ = false;
  };

  class Locking : public ct::LockFile {
   public:
    Locking(FileFaults& faults, std::unique_ptr<ct::LockFile> lock)
        : faults_(faults), lock_(std::move(lock)) {}
    int Lock(bool exclusive) override {
      if (const int fault = Failed(faults_.Take(FileCall::kLock))) return fault;
      return lock_->Lock(exclusive);
    }

   private:
    FileFaults& faults_;
    std::unique_ptr<ct::LockFile> lock_;
  };

  mutable std::mutex mutex_;
  std::array<int, kFileCallKinds> counts_{};
  FileCall fail_call_ = FileCall::kOpen;
  int fail_at_ = -1;
  int fail_error_ = 0;
};

}  // namespace fakes
