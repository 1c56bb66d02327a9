/*
 * Keeps a whole file tree in two tables: files_ maps a path to a shared node with bytes and an
 * inode number, and folders_ is the set of folder paths. Calls that take a path first bring it to
 * one normal form, then look it up under a single mutex. Opened files hold the node itself, not
 * the path, so they outlive a rename or removal of the name, while opened folders hold only a path
 * and look at the tables afresh on each listing. Every handle but a lock also refers back to the
 * file system, which must therefore outlive it.
 */
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/file_system.h"
#include "platform/posix_file_system.h"

namespace fakes {

// A file system held in memory, for a fuzzer or a test that wants no disk: regular files and
// folders by their whole paths ("/" the root, which always exists; no symbolic links), hard links
// that share their bytes, and locks that are always granted, as for a process alone on its machine.
// A file's readers see its bytes as they are at each read. No folder is remote; the memory for
// large reads, its pages and the CPUs are this machine's, as the disk's file system gives them, so
// that a large open still reads on helper threads. The error numbers and texts are the OS's for the
// same mistakes: ENOENT, EEXIST, EISDIR, ENOTDIR. Its calls may come from several threads at once.
class MemoryFileSystem : public ct::FileSystem {
 public:
  // The root is there from the start, so a climb from any normal path through Parent ends at a
  // folder that exists.
  MemoryFileSystem() { folders_.insert("/"); }

  // Makes the folder `path` and the folders above it.
  void MakeFolder(const std::string& path) {
    // The mutex is not recursive: public calls take it, and the private helpers they use, such as
    // MakeFolders and FolderError, expect it to be held already.
    const std::lock_guard<std::mutex> hold(mutex_);
    MakeFolders(Normal(path));
  }
  // Makes the file `path` hold `bytes`, and the folders above it, replacing a file of that name.
  void Put(const std::string& path, std::string bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    MakeFolders(Parent(name));
    // A new node goes into the table instead of new bytes into the old node. Readers already open,
    // and other hard links to the old file, therefore keep the old bytes; Rewrite behaves the
    // other way.
    files_[name] = NewNode(std::move(bytes));
  }
  // The bytes of the file `path`; empty when there is none.
  std::string Get(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = files_.find(Normal(path));
    return it == files_.end() ? std::string() : *it->second->bytes;
  }
  bool Exists(const std::string& path) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return files_.count(Normal(path)) > 0 || folders_.count(Normal(path)) > 0;
  }
  // What HomeFolder gives, and WorkingFolder.
  std::string home = "/home/user";
  // Paths are not resolved against this: Normal reads "x" as "/x" whatever it holds. Both strings
  // are read without the mutex, so set them before other threads use the object, and make the
  // folders they name if the test needs them to exist.
  std::string working = "/";

  int Open(const std::string& path, std::unique_ptr<ct::ReadableFile>& file) override {
    file.reset();
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (folders_.count(name) > 0) return EISDIR;
    const auto it = files_.find(name);
    if (it == files_.end()) return ENOENT;
    // The reader shares the node, so a later Remove takes the name away but leaves the bytes
    // readable here.
    file = std::make_unique<Readable>(*this, it->second);
    return 0;
  }
  int Create(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    file.reset();
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (files_.count(name) > 0 || folders_.count(name) > 0) return EEXIST;
    // Only the direct parent needs checking, because MakeFolders adds a folder together with all
    // those above it. Unlike Put, this does not make missing folders.
    if (const int error = FolderError(Parent(name))) return error;
    // The table and the writer share one node, so what is written can be read by path at once,
    // before Sync or Close.
    file = std::make_unique<Writable>(*this, files_[name] = NewNode({}));
    return 0;
  }
  int CreatePrivate(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    // Nodes hold no permissions, so a private file is the same as any other here.
    return Create(path, file);
  }
  int Rewrite(const std::string& path, std::unique_ptr<ct::WritableFile>& file) override {
    file.reset();
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (folders_.count(name) > 0) return EISDIR;
    // This must come before files_[name] below, which inserts an empty pointer for a new name: an
    // early return after it would leave an entry without a node, and Get or Identify would then
    // dereference null.
    if (const int error = FolderError(Parent(name))) return error;
    std::shared_ptr<Node>& node = files_[name];
    if (node) {
      // Clearing the bytes in place keeps the inode, and hard links and open readers see the file
      // become empty too.
      node->bytes->clear();
    } else {
      node = NewNode({});
    }
    file = std::make_unique<Writable>(*this, node);
    return 0;
  }
  int OpenLock(const std::string& path, bool make, std::unique_ptr<ct::LockFile>& lock) override {
    lock.reset();
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (folders_.count(name) > 0) return EISDIR;
    if (files_.count(name) == 0) {
      if (!make) return ENOENT;
      if (const int error = FolderError(Parent(name))) return error;
      // The lock file is made as an ordinary empty file, so it shows up in listings and in Exists.
      // The lock handed out keeps no tie to it.
      files_[name] = NewNode({});
    }
    lock = std::make_unique<Granted>();
    return 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = files_.find(Normal(from));
    // Only files_ is searched, so renaming a folder gives ENOENT.
    if (it == files_.end()) return ENOENT;
    const std::string target = Normal(to);
    if (folders_.count(target) > 0) return EISDIR;
    if (const int error = FolderError(Parent(target))) return error;
    // The node is held here because erase drops the table's reference and ends `it`. Erasing
    // before storing also makes a rename of a file to its own name leave it in place. A file
    // already at the target loses that name to this one.
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    files_[target] = std::move(node);
    return 0;
  }
  int Link(const std::string& from, const std::string& to) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = files_.find(Normal(from));
    if (it == files_.end()) return ENOENT;
    const std::string target = Normal(to);
    if (files_.count(target) > 0 || folders_.count(target) > 0) return EEXIST;
    if (const int error = FolderError(Parent(target))) return error;
    // Both names now point to one node, so they share bytes and inode, and removing either leaves
    // the other whole.
    files_[target] = it->second;
    return 0;
  }
  int Remove(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (folders_.count(name) > 0) return EISDIR;
    return files_.erase(name) > 0 ? 0 : ENOENT;
  }
  int SyncFolder(const std::string&) override { return 0; }
  ct::FileIdentity Identify(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    // Folders report a size of 0; a path that names nothing gives a default identity below.
    if (folders_.count(name) > 0) return {true, kDevice, FolderInode(name), 0};
    const auto it = files_.find(name);
    if (it == files_.end()) return {};
    return {true, kDevice, it->second->inode, it->second->bytes->size()};
  }
  bool IsFolder(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    return folders_.count(Normal(path)) > 0;
  }
  ct::EntryType TypeOf(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (folders_.count(name) > 0) return ct::EntryType::kFolder;
    return files_.count(name) > 0 ? ct::EntryType::kFile : ct::EntryType::kUnknown;
  }
  int ReadLink(const std::string&, std::string& target) override {
    target.clear();
    // EINVAL is what the OS answers for a path that is not a symbolic link. It is given here for
    // missing paths as well.
    return EINVAL;
  }
  int WorkingFolder(std::string& folder) override {
    folder = working;
    return 0;
  }
  int OpenFolder(const std::string& path, std::unique_ptr<ct::Folder>& folder) override {
    folder.reset();
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = Normal(path);
    if (const int error = FolderError(name)) return error;
    folder = std::make_unique<MemoryFolder>(*this, name);
    return 0;
  }
  bool IsRemoteFolder(const std::string&) override { return false; }
  // From here to Sleep, calls about memory, processors, processes and time go to the real machine.
  // They touch neither table and take no mutex.
  ct::LargeBuffer Allocate(size_t size) override { return machine_.Allocate(size); }
  void MakePagesWritable(char* at, size_t size) override { machine_.MakePagesWritable(at, size); }
  size_t AvailableMemory() override { return machine_.AvailableMemory(); }
  int UsableCpuCount() override { return machine_.UsableCpuCount(); }
  ct::TaskPools& Pools() override { return machine_.Pools(); }
  ct::ProcessName ThisProcess() override { return machine_.ThisProcess(); }
  bool ProcessRuns(int64_t pid, uint64_t start) override {
    return machine_.ProcessRuns(pid, start);
  }
  void Sleep(int milliseconds) override { machine_.Sleep(milliseconds); }
  std::string HomeFolder() override { return home; }
  std::string ErrorText(int error) override { return platform::ErrorText(error); }

 private:
  static constexpr uint64_t kDevice = 1;

  struct Node {
    std::shared_ptr<std::string> bytes;
    uint64_t inode = 0;
  };

  // `path` without "." parts, repeated or trailing "/"; "/" for the root.
  static std::string Normal(const std::string& path) {
    // Each round takes the part up to the next "/" or the end, and drops it when empty or ".". For
    // example "/a//./b/" yields the parts "", "a", "", ".", "b" and so becomes "/a/b". A ".." is
    // kept as an ordinary name.
    std::string out;
    size_t at = 0;
    while (at < path.size()) {
      const size_t end = std::min(path.find('/', at), path.size());
      const std::string_view part(path.data() + at, end - at);
      if (!part.empty() && part != ".") out.append("/").append(part);
      at = end + 1;
    }
    return out.empty() ? "/" : out;
  }
  static std::string Parent(const std::string& normal) {
    // Needs a normal path, which has a "/" at its front: "/a/b" gives "/a", while "/a" and "/"
    // both give "/".
    const size_t slash = normal.rfind('/');
    return slash == 0 ? "/" : normal.substr(0, slash);
  }
  std::shared_ptr<Node> NewNode(std::string bytes) {
    // Numbers start at 1 and are not reused, so a file made again under an old name has a
    // different identity.
    return std::make_shared<Node>(Node{std::make_shared<std::string>(std::move(bytes)), ++inodes_});
  }
  void MakeFolders(const std::string& normal) {
    // Climbs until an insert finds the folder already there, since everything above it then exists
    // too. With "/a" present, "/a/b/c" adds "/a/b/c" and "/a/b", then stops at "/a".
    for (std::string folder = normal; folders_.insert(folder).second && folder != "/";) {
      folder = Parent(folder);
    }
  }
  // 0 when `normal` is a folder; ENOTDIR when it is a file, else ENOENT.
  int FolderError(const std::string& normal) const {
    if (folders_.count(normal) > 0) return 0;
    return files_.count(normal) > 0 ? ENOTDIR : ENOENT;
  }
  uint64_t FolderInode(const std::string& normal) const {
    // Folders have no node, so the number comes from the path and is the same on each call. The
    // top bit is set to keep it apart from file numbers, which count up from 1.
    return (std::hash<std::string>()(normal) | (uint64_t{1} << 63));
  }

  class Readable : public ct::ReadableFile {
   public:
    Readable(MemoryFileSystem& files, std::shared_ptr<Node> node)
        : files_(files), node_(std::move(node)) {}
    int Read(uint64_t offset, char* at, size_t size, size_t& got) override {
      const std::lock_guard<std::mutex> hold(files_.mutex_);
      const std::string& bytes = *node_->bytes;
      // Testing the offset first keeps the unsigned subtraction from wrapping. Of 10 bytes, a read
      // of 5 at offset 8 gets 2; at offset 10 or beyond it gets 0 and still succeeds, which marks
      // the end.
      got = offset < bytes.size() ? std::min<uint64_t>(size, bytes.size() - offset) : 0;
      if (got > 0) std::memcpy(at, bytes.data() + offset, got);
      return 0;
    }
    uint64_t Size() const override {
      const std::lock_guard<std::mutex> hold(files_.mutex_);
      return node_->bytes->size();
    }

   private:
    MemoryFileSystem& files_;
    const std::shared_ptr<Node> node_;
  };

  class Writable : public ct::WritableFile {
   public:
    Writable(MemoryFileSystem& files, std::shared_ptr<Node> node)
        : files_(files), node_(std::move(node)) {}
    int Write(std::string_view bytes, size_t& put) override {
      put = 0;
      // node_ belongs to this handle and is read outside the mutex, which guards the file's bytes;
      // do not let Close run alongside another call on the same handle.
      if (!node_) return EBADF;
      const std::lock_guard<std::mutex> hold(files_.mutex_);
      // There is no write position: bytes go to the end of the file as it now stands, so two
      // writers on one file add to each other's output.
      node_->bytes->append(bytes);
      put = bytes.size();
      return 0;
    }
    int Sync() override { return node_ ? 0 : EBADF; }
    int Close() override {
      if (!node_) return EBADF;
      // Lets go of the node only; the file stays in the table, and later calls on this handle fail
      // with EBADF or give an empty identity.
      node_.reset();
      return 0;
    }
    ct::FileIdentity Identify() const override {
      if (!node_) return {};
      const std::lock_guard<std::mutex> hold(files_.mutex_);
      return {true, kDevice, node_->inode, node_->bytes->size()};
    }

   private:
    MemoryFileSystem& files_;
    std::shared_ptr<Node> node_;  // none once closed
  };

  class Granted : public ct::LockFile {
   public:
    int Lock(bool) override { return 0; }
  };

  class MemoryFolder : public ct::Folder {
   public:
    MemoryFolder(MemoryFileSystem& files, std::string path)
        : files_(files), path_(std::move(path)) {}
    ct::FolderId id() const override { return {kDevice, files_.FolderInode(path_)}; }
    int List(ct::FolderListing& listing) override {
      struct Found {
        std::string name;
        ct::EntryType type;
      };
      // Both dot entries are included, as a POSIX directory read gives them, so callers have to
      // skip them here as on disk.
      std::vector<Found> found = {{".", ct::EntryType::kFolder}, {"..", ct::EntryType::kFolder}};
      {
        const std::lock_guard<std::mutex> hold(files_.mutex_);
        const std::string prefix = path_ == "/" ? "/" : path_ + "/";
        for (const std::string& folder : files_.folders_) {
          // The root is its own Parent and would otherwise be listed inside itself under an empty
          // name. The test on Parent keeps direct children only: for "/music", "/music/a" passes
          // and "/music/a/b" does not.
          if (folder != "/" && Parent(folder) == path_) {
            found.push_back({folder.substr(prefix.size()), ct::EntryType::kFolder});
          }
        }
        for (const auto& [name, node] : files_.files_) {
          if (Parent(name) == path_) {
            found.push_back({name.substr(prefix.size()), ct::EntryType::kFile});
          }
        }
      }
      // Folders and files were gathered in separate passes, so one sort is needed to merge them
      // into the order of CompareNames.
      std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return ct::CompareNames(a.name, b.name) < 0;
      });
      listing.names.clear();
      listing.entries.clear();
      std::vector<size_t> offsets;
      for (const Found& f : found) {
        // Offsets are noted instead of pointers because names may move in memory as it grows. If
        // "ab" starts at offset n, the next name starts at n + 3, past the ending zero byte.
        offsets.push_back(listing.names.size());
        listing.names.insert(listing.names.end(), f.name.begin(), f.name.end());
        listing.names.push_back('\0');
      }
      for (size_t i = 0; i < found.size(); ++i) {
        // Entries point into listing.names, now complete, so they hold good only while that buffer
        // is left unchanged.
        listing.entries.push_back({{listing.names.data() + offsets[i], found[i].name.size()},
                                   found[i].type == ct::EntryType::kFolder,
                                   found[i].type});
      }
      return 0;
    }
    ct::TailResult ReadTail(const ct::DirEntry& entry, void* buffer, size_t size) override {
      std::unique_ptr<ct::ReadableFile> file;
      if (const int error = OpenEntry(entry, file)) {
        // A folder counts as having no tail to read, not as a failure to open; other errors are
        // passed on with their number.
        return error == EISDIR ? ct::TailResult{ct::TailStatus::kShort, 0}
                               : ct::TailResult{ct::TailStatus::kOpenFailed, error};
      }
      const uint64_t length = file->Size();
      size_t got = 0;
      // The length test comes first so that length - size cannot wrap: a tail of 128 from 500
      // bytes starts at 372. Size and Read each take the mutex separately, so the file may shrink
      // between them, and the check of `got` catches that.
      if (length < size || file->Read(length - size, static_cast<char*>(buffer), size, got) != 0 ||
          got != size) {
        return {ct::TailStatus::kShort, 0};
      }
      return {ct::TailStatus::kRead, 0};
    }
    int OpenEntry(const ct::DirEntry& entry, std::unique_ptr<ct::ReadableFile>& file) override {
      // Open takes the mutex itself, so this must not be called with it held. The root's path is
      // dropped before joining, which gives "/name" and not "//name".
      return files_.Open((path_ == "/" ? "" : path_) + "/" + std::string(entry.name), file);
    }
    int OpenFolder(const ct::DirEntry& entry, std::unique_ptr<ct::Folder>& folder) override {
      return files_.OpenFolder((path_ == "/" ? "" : path_) + "/" + std::string(entry.name), folder);
    }

   private:
    MemoryFileSystem& files_;
    const std::string path_;
  };

  // Used for the machine's resources only; no file or folder call reaches it.
  platform::PosixFileSystem machine_;
  // Mutable so that const calls such as Get and Exists can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Node>> files_;  // by normal path
  std::set<std::string> folders_;                       // normal paths, "/" among them
  uint64_t inodes_ = 0;
};

}  // namespace fakes
