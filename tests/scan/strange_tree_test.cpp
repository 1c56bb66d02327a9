// The scan over what a disk or another program can put in its way: strange names, depths past
// PATH_MAX, special files named like MP3s, a link into /proc, and files and folders that change
// between a folder's listing and the reads of its files.
#include "scan/strange_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "CT/text.h"
#include "fakes/files.h"
#include "fakes/global_state.h"
#include "scan/reference_scan.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

// The disk, telling `listed` the path of each folder whose listing it has just made: the moment
// after a folder is listed and before any of its files is read or any of its sub-folders opened,
// when another program may change the tree. The calls come one at a time, from whichever thread
// listed the folder.
class ListingWatch : public fakes::FileSystemWrapper {
 public:
  explicit ListingWatch(std::function<void(const std::string&)> listed)
      : listed_(std::move(listed)) {}

  std::unique_ptr<ct::Folder> OpenFolder(const std::string& path) override {
    std::unique_ptr<ct::Folder> folder = base().OpenFolder(path);
    if (!folder || !listed_) return folder;
    return std::make_unique<Watched>(*this, path, std::move(folder));
  }

 private:
  class Watched : public ct::Folder {
   public:
    Watched(ListingWatch& watch, std::string path, std::unique_ptr<ct::Folder> folder)
        : watch_(watch), path_(std::move(path)), folder_(std::move(folder)) {}
    ct::FolderId id() const override { return folder_->id(); }
    void List(ct::FolderListing& listing) override {
      folder_->List(listing);
      const std::lock_guard<std::mutex> hold(watch_.mutex_);
      watch_.listed_(path_);
    }
    ct::TailResult ReadTail(const ct::DirEntry& entry, void* buffer, size_t size) override {
      return folder_->ReadTail(entry, buffer, size);
    }
    int OpenEntry(const ct::DirEntry& entry, std::unique_ptr<ct::ReadableFile>& file) override {
      return folder_->OpenEntry(entry, file);
    }

   private:
    ListingWatch& watch_;
    const std::string path_;
    const std::unique_ptr<ct::Folder> folder_;
  };

  std::mutex mutex_;
  const std::function<void(const std::string&)> listed_;
};

// Each case on the plain walk (1) and on pools of several sizes.
class StrangeTreeTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    ct::InitTagList(list);
  }
  void TearDown() override { fakes::ResetGlobals(); }

  // Scans the tree's root as "Искать MP3" does, calling `listed` after each folder's listing.
  ct::ScanResult Scan(std::function<void(const std::string&)> listed = {}) {
    ListingWatch files(std::move(listed));
    return ct::ScanFolder(files, tree.root() + "/", "*.mp3", list, ct::ScanOptions{GetParam()});
  }

  // Each record's path relative to the root, with whether it has a tag and its title.
  std::map<std::string, fakes::StrangeFile> Records() const {
    std::map<std::string, fakes::StrangeFile> out;
    for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
      const std::string rel(r->Path.substr(tree.root().size() + 1));
      EXPECT_EQ(0u, out.count(rel)) << rel;
      out[rel] = {r->HasTag, r->HasTag ? std::string(r->Title) : ""};
    }
    return out;
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
      out.emplace_back(r->Path.substr(tree.root().size() + 1));
    }
    return out;
  }

  fakes::TempTree tree;
  ct::TagList list;
};

TEST_P(StrangeTreeTest, EveryFileGetsItsRecordWithItsWholePath) {
  const fakes::StrangeTree strange(tree);
  std::vector<std::string> listed;
  const ct::ScanResult result = Scan([&](const std::string& folder) { listed.push_back(folder); });

  EXPECT_EQ("", result.first_failure);
  EXPECT_EQ(strange.files(), Records());
  // The deepest file's path is far longer than the OS takes at once, and whole.
  size_t longest = 0;
  for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
    longest = std::max(longest, r->Path.size());
  }
  EXPECT_GT(longest, size_t{PATH_MAX});
  // The link into /proc leads into the kernel's own file system: not entered.
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), tree.Path("proc/")));
  EXPECT_LT(listed.size(), 2100u);

  // In the order and with the fields of the reference walk.
  const std::string root = tree.root() + "/";
  const fakes::ScanOutcome want =
      fakes::RunScan([&](ct::TagList l) { return fakes::ReferenceScan(root, "*.mp3", l); });
  const fakes::ScanOutcome got = fakes::RunScan([&](ct::TagList l) {
    return ct::ScanFolder(fakes::Disk(), root, "*.mp3", l, ct::ScanOptions{GetParam()});
  });
  EXPECT_EQ("", want.failure);
  EXPECT_EQ("", got.failure);
  EXPECT_TRUE(want.records == got.records) << "the walks differ";
}

// A FIFO opened for reading would let a writer blocked on it go on, a device may act when
// opened: inotify sees every open of them.
class OpenWatch {
 public:
  OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Watch(const std::string& path) {
    return fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
  }
  // Whether any watched file was opened since the last call.
  bool Opened() {
    char buffer[4096];
    bool any = false;
    while (read(fd_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int fd_;
};

TEST_P(StrangeTreeTest, AFifoNamedLikeAnMp3IsNeverOpened) {
  tree.Mp3("a.mp3", Id3v1("A"));
  ASSERT_EQ(0, mkfifo(tree.Path("fifo.mp3").c_str(), 0644));
  ASSERT_EQ(0, mkfifo(tree.Path("real fifo").c_str(), 0644));
  tree.Link("link.mp3", tree.Path("real fifo"));
  OpenWatch watch;
  ASSERT_TRUE(watch.Watch(tree.Path("fifo.mp3")));
  ASSERT_TRUE(watch.Watch(tree.Path("real fifo")));

  Scan();

  EXPECT_FALSE(watch.Opened());
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "fifo.mp3", "link.mp3"}));
  EXPECT_FALSE(list.First->Next->HasTag);
  EXPECT_EQ(ct::Utf8ToCp1251("нет тега"), list.First->Next->Title);
  // The watch does see an open.
  const int fd = open(tree.Path("fifo.mp3").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(watch.Opened());
}

TEST_P(StrangeTreeTest, ADeviceNodeNamedLikeAnMp3IsNeverOpened) {
  // The node is the null device's, so that an open would do no harm.
  if (mknod(tree.Path("device.mp3").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here (" << std::strerror(errno)
                 << "): needs root and the right to make devices";
  }
  OpenWatch watch;
  ASSERT_TRUE(watch.Watch(tree.Path("device.mp3")));
  Scan();
  EXPECT_FALSE(watch.Opened());
  ASSERT_EQ(Paths(), (std::vector<std::string>{"device.mp3"}));
  EXPECT_FALSE(list.First->HasTag);
}

TEST_P(StrangeTreeTest, AFileGoneBeforeItsReadIsOneThatCannotBeOpened) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("gone.mp3", Id3v1("Gone"));
  tree.Mp3("z.mp3", Id3v1("Z"));
  const ct::ScanResult result = Scan([&](const std::string& folder) {
    if (folder == tree.root() + "/") std::filesystem::remove(tree.Path("gone.mp3"));
  });
  EXPECT_EQ("Cannot open file \"" + tree.Path("gone.mp3") + "\". No such file or directory",
            result.first_failure);
  EXPECT_EQ(1, result.failed_files);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "gone.mp3", "z.mp3"}));
  EXPECT_FALSE(list.First->Next->HasTag);
}

TEST_P(StrangeTreeTest, AFolderOrFileReplacedBeforeItsReadGivesWhatIsThereThen) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("b.mp3", Id3v1("B"));
  tree.Mp3("Folder/f.mp3", Id3v1("F"));
  tree.Mp3("Kept/k.mp3", Id3v1("K"));
  const ct::ScanResult result = Scan([&](const std::string& folder) {
    if (folder != tree.root() + "/") return;
    // A folder that has become a file is a folder that cannot be listed; a file that has become
    // a FIFO is read as no file, without waiting for a writer.
    std::filesystem::remove_all(tree.Path("Folder"));
    tree.File("Folder", Id3v1("now a file"));
    std::filesystem::remove(tree.Path("b.mp3"));
    ASSERT_EQ(0, mkfifo(tree.Path("b.mp3").c_str(), 0644));
  });
  EXPECT_EQ("", result.first_failure);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "b.mp3", "Kept/k.mp3"}));
  EXPECT_FALSE(list.First->Next->HasTag);
}

INSTANTIATE_TEST_SUITE_P(Threads, StrangeTreeTest, ::testing::Values(1, 3, 64));

}  // namespace
