#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fakes/files.h"

namespace fakes {

// The disk, telling `listed` the path of each folder whose listing it has just made: the moment
// after a folder is listed and before any of its files is read or any of its sub-folders opened,
// when another program may change the tree. The calls come one at a time, from whichever thread
// listed the folder.
class ListingWatch : public FileSystemWrapper {
 public:
  explicit ListingWatch(std::function<void(const std::string&)> listed)
      : listed_(std::move(listed)) {}

  int OpenFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) override {
    const int error = base().OpenFolder(path, folder);
    Watch(path, folder);
    return error;
  }

 private:
  // Puts the watch on `folder`, once opened, which `path` names.
  void Watch(const std::string& path, std::unique_ptr<ct::Folder>& folder);

  class Watched : public ct::Folder {
   public:
    Watched(ListingWatch& watch, std::string path, std::unique_ptr<ct::Folder> folder)
        : watch_(watch), path_(std::move(path)), folder_(std::move(folder)) {}
    ct::FolderId id() const override { return folder_->id(); }
    int List(ct::FolderListing& listing) override {
      const int error = folder_->List(listing);
      const std::lock_guard<std::mutex> hold(watch_.mutex_);
      watch_.listed_(path_);
      return error;
    }
    ct::TailResult ReadTail(const ct::DirEntry& entry, void* buffer, size_t size) override {
      return folder_->ReadTail(entry, buffer, size);
    }
    int OpenEntry(const ct::DirEntry& entry, std::unique_ptr<ct::ReadableFile>& file) override {
      return folder_->OpenEntry(entry, file);
    }
    int OpenFolder(const ct::DirEntry& entry, std::unique_ptr<ct::Folder>& folder) override {
      const int error = folder_->OpenFolder(entry, folder);
      watch_.Watch(path_ + std::string(entry.name) + "/", folder);
      return error;
    }

   private:
    ListingWatch& watch_;
    const std::string path_;
    const std::unique_ptr<ct::Folder> folder_;
  };

  std::mutex mutex_;
  const std::function<void(const std::string&)> listed_;
};

inline void ListingWatch::Watch(const std::string& path, std::unique_ptr<ct::Folder>& folder) {
  if (folder && listed_) folder = std::make_unique<Watched>(*this, path, std::move(folder));
}

}  // namespace fakes
