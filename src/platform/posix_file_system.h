#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "CT/iface/file_system.h"

namespace platform {

// The file system of this machine, through POSIX calls: the one the window and the headless
// tool hand to the core. It keeps no state, so one object serves every thread.
class PosixFileSystem : public ct::FileSystem {
 public:
  int Open(const std::string& path, std::unique_ptr<ct::ReadableFile>& file) override;
  int Create(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override;
  int CreatePrivate(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override;
  int Rewrite(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override;
  int OpenLock(const std::string& path, bool make, std::unique_ptr<ct::LockFile>& lock) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int SyncFolder(const std::string& folder) override;
  ct::FileIdentity Identify(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  ct::EntryType TypeOf(const std::string& path) override;
  int ReadLink(const std::string& path, std::string& target) override;
  int WorkingFolder(std::string& folder) override;
  int OpenFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) override;
  bool IsRemoteFolder(const std::string& path) override;
  ct::LargeBuffer Allocate(size_t size) override;
  void MakePagesWritable(char* at, size_t size) override;
  size_t AvailableMemory() override;
  int UsableCpuCount() override;
  ct::TaskPools& Pools() override;
  ct::ProcessName ThisProcess() override;
  bool ProcessRuns(int64_t pid, uint64_t start) override;
  void Sleep(int milliseconds) override;
  std::string HomeFolder() override;
  std::string ErrorText(int error) override;
};

// The one PosixFileSystem of the process.
ct::FileSystem& LocalFileSystem();

// The description of `error` as PosixFileSystem::ErrorText gives it.
std::string ErrorText(int error);

// For the platform layer's own folders: `fd`, just opened read-only, as a ct::ReadableFile when
// it is a regular file (0); else it is closed and the error number or ct::kNotRegularFile given.
int AdoptForReading(int fd, std::unique_ptr<ct::ReadableFile>& file);

}  // namespace platform
