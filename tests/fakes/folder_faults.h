#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fakes/files.h"

namespace fakes {

// The calls of a walk through folders, as FolderFaults sees them.
enum class FolderCall {
  kOpenFolder,  // a folder opened by its path, or by its entry in the folder above
  kList,        // a folder's entries read (getdents64)
  kOpenEntry,   // a file of a listing opened, for its tail or for its start
};

inline constexpr int kFolderCallKinds = static_cast<int>(FolderCall::kOpenEntry) + 1;

// A file system over `base` (this machine's unless given) that counts the calls of a walk above
// and the bytes of the paths and names that they hand to the OS to resolve, keeps the number of
// folders open at once, and fails whichever calls `on_call` chooses. The other calls go to `base`
// unseen. Calls from several threads are taken one at a time. The folders it opens must be gone
// before it is.
class FolderFaults : public FileSystemWrapper {
 public:
  explicit FolderFaults(ct::FileSystem& base = Disk()) : FileSystemWrapper(base) {}
  FolderFaults(const FolderFaults&) = delete;
  FolderFaults& operator=(const FolderFaults&) = delete;

  // Asked for every call with the path it is about (a folder's ends in "/", as the walk names
  // it; set before the walk starts); gives 0 to carry the call out, or the error number it fails
  // with. A failed listing has
  // read the folder's entries all the same, as a read error part way leaves some.
  std::function<int(FolderCall, const std::string& path)> on_call;

  int Count(FolderCall call) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return counts_[static_cast<size_t>(call)];
  }
  uint64_t PathBytes() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return path_bytes_;
  }
  // The most folders that were open at once.
  int MostOpen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return most_open_;
  }

  int OpenFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) override {
    folder.reset();
    if (const int fault = Take(FolderCall::kOpenFolder, path, path.size())) return fault;
    const int error = base().OpenFolder(path, folder);
    if (folder) folder = std::make_unique<Watched>(*this, Named(path), std::move(folder));
    return error;
  }

 private:
  // The path a folder keeps for `on_call`; none when no one asks, so that a walk of a deep chain
  // does not copy a path of every length.
  std::string Named(const std::string& path) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return on_call ? path : std::string();
  }

  int Take(FolderCall call, const std::string& path, size_t resolved) {
    std::function<int(FolderCall, const std::string&)> decide;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++counts_[static_cast<size_t>(call)];
      path_bytes_ += resolved;
      decide = on_call;
    }
    return decide ? decide(call, path) : 0;
  }
  void Opened(int change) {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ += change;
    most_open_ = std::max(most_open_, open_);
  }

  class Watched : public ct::Folder {
   public:
    Watched(FolderFaults& faults, std::string path, std::unique_ptr<ct::Folder> folder)
        : faults_(faults), path_(std::move(path)), folder_(std::move(folder)) {
      faults_.Opened(1);
    }
    ~Watched() override { faults_.Opened(-1); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    ct::FolderId id() const override { return folder_->id(); }
    int List(ct::FolderListing& listing) override {
      const int error = folder_->List(listing);
      const int fault = faults_.Take(FolderCall::kList, path_, 0);
      return fault != 0 ? fault : error;
    }
    ct::TailResult ReadTail(const ct::DirEntry& entry, void* buffer, size_t size) override {
      if (const int fault = TakeEntry(entry)) return {ct::TailStatus::kOpenFailed, fault};
      return folder_->ReadTail(entry, buffer, size);
    }
    int OpenEntry(const ct::DirEntry& entry, std::unique_ptr<ct::ReadableFile>& file) override {
      file.reset();
      if (const int fault = TakeEntry(entry)) return fault;
      return folder_->OpenEntry(entry, file);
    }
    int OpenFolder(const ct::DirEntry& entry, std::unique_ptr<ct::Folder>& folder) override {
      folder.reset();
      const std::string path = faults_.Named(path_ + std::string(entry.name) + "/");
      if (const int fault = faults_.Take(FolderCall::kOpenFolder, path, entry.name.size())) {
        return fault;
      }
      const int error = folder_->OpenFolder(entry, folder);
      if (folder) folder = std::make_unique<Watched>(faults_, path, std::move(folder));
      return error;
    }

   private:
    int TakeEntry(const ct::DirEntry& entry) {
      return faults_.Take(FolderCall::kOpenEntry, path_ + std::string(entry.name),
                          entry.name.size());
    }

    FolderFaults& faults_;
    const std::string path_;
    const std::unique_ptr<ct::Folder> folder_;
  };

  mutable std::mutex mutex_;
  std::array<int, kFolderCallKinds> counts_{};
  uint64_t path_bytes_ = 0;
  int open_ = 0;
  int most_open_ = 0;
};

}  // namespace fakes
