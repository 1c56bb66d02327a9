/*
 * Gives tests the real file system and the TagLib parser behind the program's own interfaces, plus
 * a pass-through layer to put over a file system. A call on a decorator reaches its override
 * first, and goes on to the wrapped object only if that override passes it on. Since the base is
 * itself held by interface, decorators can be stacked.
 */
#pragma once

#include <memory>
#include <string>

#include "CT/iface/file_system.h"
#include "CT/iface/id3v2_parser.h"
#include "platform/id3v2_tag.h"
#include "platform/posix_file_system.h"

namespace fakes {

// The machine the tests run on, as the program reaches it: its files, and TagLib for the frames
// of ID3v2 tags.
inline ct::FileSystem& Disk() { return platform::LocalFileSystem(); }
inline const ct::Id3v2Parser& TagLib() { return platform::TagLibParser(); }

// A file system that hands every call to `base`: the start of a decorator, which overrides the
// calls it watches or fails.
class FileSystemWrapper : public ct::FileSystem {
 public:
  // The base is kept by reference and not owned, so it must outlive this object.
  explicit FileSystemWrapper(ct::FileSystem& base = Disk()) : base_(base) {}

  // The file comes back as the base made it, so its reads do not pass through this object. A
  // decorator that watches them must wrap the file too, as FileFaults does with Readable.
  int Open(const std::string& path, std::unique_ptr<ct::ReadableFile>& file) override {
    return base_.Open(path, file);
  }
  int Create(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    return base_.Create(path, file);
  }
  int CreatePrivate(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    return base_.CreatePrivate(path, file);
  }
  int Rewrite(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    return base_.Rewrite(path, file);
  }
  int OpenLock(const std::string& path, bool make, std::unique_ptr<ct::LockFile>& lock) override {
    return base_.OpenLock(path, make, lock);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return base_.Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override { return base_.Link(from, to); }
  int Remove(const std::string& path) override { return base_.Remove(path); }
  int SyncFolder(const std::string& folder) override { return base_.SyncFolder(folder); }
  ct::FileIdentity Identify(const std::string& path) override { return base_.Identify(path); }
  bool IsFolder(const std::string& path) override { return base_.IsFolder(path); }
  ct::EntryType TypeOf(const std::string& path) override { return base_.TypeOf(path); }
  int ReadLink(const std::string& path, std::string& target) override {
    return base_.ReadLink(path, target);
  }
  int WorkingFolder(std::string& folder) override { return base_.WorkingFolder(folder); }
  // Entries opened through the returned folder bypass Open above; FolderFaults wraps the folder
  // itself to see them.
  int OpenFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) override {
    return base_.OpenFolder(path, folder);
  }
  bool IsRemoteFolder(const std::string& path) override { return base_.IsRemoteFolder(path); }
  ct::LargeBuffer Allocate(size_t size) override { return base_.Allocate(size); }
  void MakePagesWritable(char* at, size_t size) override { base_.MakePagesWritable(at, size); }
  size_t AvailableMemory() override { return base_.AvailableMemory(); }
  int UsableCpuCount() override { return base_.UsableCpuCount(); }
  ct::TaskPools& Pools() override { return base_.Pools(); }
  ct::ProcessName ThisProcess() override { return base_.ThisProcess(); }
  bool ProcessRuns(int64_t pid, uint64_t start) override { return base_.ProcessRuns(pid, start); }
  void Sleep(int milliseconds) override { base_.Sleep(milliseconds); }
  std::string HomeFolder() override { return base_.HomeFolder(); }
  // An error number made up by a decorator is put into words here by the base, like a real one.
  std::string ErrorText(int error) override { return base_.ErrorText(error); }

 protected:
  // An override carries out the real call through this; calling its own name instead would enter
  // the override again without end.
  ct::FileSystem& base() { return base_; }

 private:
  ct::FileSystem& base_;
};

}  // namespace fakes
