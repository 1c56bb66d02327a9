// The scan over what a disk or another program can put in its way: strange names, depths past
// PATH_MAX, special files named like MP3s, links into the kernel's own file systems, and files and
// folders that change between a folder's listing and the reads of its files.
#include "scan/strange_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "CT/tags/id3v1.h"
#include "CT/text.h"
#include "fakes/files.h"
#include "fakes/folder_faults.h"
#include "fakes/global_state.h"
#include "fakes/listing_watch.h"
#include "platform/posix_dir.h"
#include "scan/reference_scan.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

// Each case on the plain walk (1) and on pools of several sizes.
class StrangeTreeTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    ct::InitTagList(list);
  }
  void TearDown() override { fakes::ResetGlobals(); }

  // Scans the tree's root as "Искать MP3" does, into a new list, calling `listed` after each
  // folder's listing; reads ID3v2 tags when `id3v2`.
  ct::ScanResult Scan(std::function<void(const std::string&)> listed = {}, bool id3v2 = false) {
    ct::InitTagList(list);
    fakes::ListingWatch files(std::move(listed));
    ct::ScanOptions options{GetParam()};
    options.read_id3v2 = id3v2;
    options.id3v2 = &fakes::TagLib();
    return ct::ScanFolder(files, tree.root() + "/", "*.mp3", list, options);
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
  // The link into /proc leads into the kernel's own file system: not entered. No folder is
  // listed twice.
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), tree.Path("proc/")));
  EXPECT_EQ(listed.size(), std::set<std::string>(listed.begin(), listed.end()).size());
  EXPECT_LT(listed.size(), 2500u);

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

// Neither the read of a file's end nor, for a file without an ID3v1 tag, that of its start.
TEST_P(StrangeTreeTest, AFifoNamedLikeAnMp3IsNeverOpened) {
  tree.Mp3("a.mp3", Id3v1("A"));
  ASSERT_EQ(0, mkfifo(tree.Path("fifo.mp3").c_str(), 0644));
  ASSERT_EQ(0, mkfifo(tree.Path("real fifo").c_str(), 0644));
  tree.Link("link.mp3", tree.Path("real fifo"));
  OpenWatch watch;
  ASSERT_TRUE(watch.Watch(tree.Path("fifo.mp3")));
  ASSERT_TRUE(watch.Watch(tree.Path("real fifo")));

  for (const bool id3v2 : {false, true}) {
    SCOPED_TRACE(id3v2 ? "reading ID3v2" : "ID3v1 only");
    Scan({}, id3v2);
    EXPECT_FALSE(watch.Opened());
    EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "fifo.mp3", "link.mp3"}));
    EXPECT_FALSE(list.First->Next->HasTag);
    EXPECT_EQ(ct::Utf8ToCp1251("нет тега"), list.First->Next->Title);
  }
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
  for (const bool id3v2 : {false, true}) {
    SCOPED_TRACE(id3v2 ? "reading ID3v2" : "ID3v1 only");
    Scan({}, id3v2);
    EXPECT_FALSE(watch.Opened());
    ASSERT_EQ(Paths(), (std::vector<std::string>{"device.mp3"}));
    EXPECT_FALSE(list.First->HasTag);
  }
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
  fakes::FifoRescue rescue(tree.Path("b.mp3"));
  const ct::ScanResult result = Scan([&](const std::string& folder) {
    if (folder != tree.root() + "/") return;
    // A folder that has become a file is a folder that cannot be listed; a file that has become
    // a FIFO is read as no file, without waiting for a writer.
    std::filesystem::remove_all(tree.Path("Folder"));
    tree.File("Folder", Id3v1("now a file"));
    std::filesystem::remove(tree.Path("b.mp3"));
    ASSERT_EQ(0, mkfifo(tree.Path("b.mp3").c_str(), 0644));
  });
  EXPECT_FALSE(rescue.Finish()) << "the read of the FIFO's end waited for a writer";
  EXPECT_EQ("", result.first_failure);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "b.mp3", "Kept/k.mp3"}));
  EXPECT_FALSE(list.First->Next->HasTag);
}

// A file that the listing saw, replaced before its read by a symbolic link: to a FIFO or a device
// it is no file any more and is not opened (a FIFO's open would let a writer blocked on it go
// on, a device may act), listed as a file without a tag, as a FIFO or device met in the listing
// is; to a regular file it is read through the link, as such a link met in the listing is.
TEST_P(StrangeTreeTest, AFileReplacedByALinkToWhatIsNoFileIsNotOpened) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("fifo.mp3", Id3v1("Was a file"));
  tree.Mp3("zero.mp3", Id3v1("Was a file"));
  tree.Mp3("file.mp3", Id3v1("Was a file"));
  tree.Mp3("Aside/real.bin", Id3v1("Linked"));
  ASSERT_EQ(0, mkfifo(tree.Path("Aside/real fifo").c_str(), 0644));
  OpenWatch watch;
  ASSERT_TRUE(watch.Watch(tree.Path("Aside/real fifo")));
  auto replace = [&](const std::string& name, const std::string& target) {
    std::filesystem::remove(tree.Path(name));
    tree.Link(name, target);
  };
  for (const bool id3v2 : {false, true}) {
    SCOPED_TRACE(id3v2 ? "reading ID3v2" : "ID3v1 only");
    const ct::ScanResult result = Scan(
        [&](const std::string& folder) {
          if (folder != tree.root() + "/") return;
          replace("fifo.mp3", tree.Path("Aside/real fifo"));
          replace("zero.mp3", "/dev/zero");
          replace("file.mp3", tree.Path("Aside/real.bin"));
        },
        id3v2);
    EXPECT_FALSE(watch.Opened());
    EXPECT_EQ(0, result.failures()) << result.first_failure;
    const std::map<std::string, fakes::StrangeFile> want = {{"a.mp3", {true, "A"}},
                                                            {"fifo.mp3", {false, ""}},
                                                            {"zero.mp3", {false, ""}},
                                                            {"file.mp3", {true, "Linked"}}};
    EXPECT_EQ(want, Records());
    for (const char* name : {"fifo.mp3", "zero.mp3", "file.mp3"}) {
      std::filesystem::remove(tree.Path(name));
      tree.Mp3(name, Id3v1("Was a file"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, StrangeTreeTest, ::testing::Values(1, 3, 64));

// Each file by its whole path, as a single file is read, and each file's folder opened by its
// whole path, as the headless tool checks the folder it is given: the paths of PATH_MAX bytes
// and around it among them.
TEST(StrangeTreePathsTest, EveryFileAndFolderOpensByItsWholePath) {
  fakes::ResetGlobals();
  fakes::TempTree tree;
  const fakes::StrangeTree strange(tree);
  std::set<size_t> file_lengths, folder_lengths;
  for (const auto& [rel, want] : strange.files()) {
    const std::string path = tree.Path(rel);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    SCOPED_TRACE("a path of " + std::to_string(path.size()) + " bytes, \"" + want.title + "\"");
    ct::TagList list;
    ct::InitTagList(list);
    EXPECT_NO_THROW(fakes::ReadTagFile(path, list));
    EXPECT_EQ(want, (fakes::StrangeFile{list.First->HasTag,
                                        list.First->HasTag ? std::string(list.First->Title) : ""}));
    std::unique_ptr<ct::Folder> opened;
    EXPECT_EQ(0, fakes::Disk().OpenFolder(folder, opened));
    file_lengths.insert(path.size());
    folder_lengths.insert(folder.size());
  }
  for (const size_t n : {PATH_MAX - 1, PATH_MAX, PATH_MAX + 1}) {
    EXPECT_EQ(1u, file_lengths.count(n)) << n;
    EXPECT_EQ(1u, folder_lengths.count(n)) << n;
  }
  fakes::ResetGlobals();
}

// The folders of this process's mount table where a file system of type `type` is mounted and
// can be reached (not hidden by a later mount), in the table's order.
std::vector<std::string> MountPointsOf(const std::string& type) {
  std::vector<std::string> out;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    // "36 35 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw": the device is the third field,
    // the mount point the fifth, the type the first after " - ".
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    const size_t dash = line.find(" - ");
    unsigned major_number = 0, minor_number = 0;
    if (dash == std::string::npos || line.compare(dash + 3, type.size() + 1, type + " ") != 0 ||
        std::sscanf(device.c_str(), "%u:%u", &major_number, &minor_number) != 2 ||
        point.find('\\') != std::string::npos) {
      continue;
    }
    struct stat st;
    if (stat(point.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_dev == makedev(major_number, minor_number)) {
      out.push_back(point);
    }
  }
  return out;
}

// Each of the kernel's own file systems, reached through a folder link: no walk lists it, nor
// does the single-folder lister. Most are told apart by their type; devtmpfs, which gives the
// type of tmpfs, by its device. A type this machine has not mounted is skipped.
class KernelFileSystemTest : public ::testing::TestWithParam<const char*> {};

// Where `type` is mounted nowhere and this process is root, mounts one in a mount namespace of
// the process's own, so that the case runs on machines that know the type but keep it
// unmounted; nothing outside the process sees the mount. The mount's folder, or empty.
class PrivateMount {
 public:
  explicit PrivateMount(const std::string& type) {
    if (geteuid() != 0) return;
    static const bool unshared = unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!unshared) return;
    char folder[] = "/tmp/mp3shelf-kernel-fs-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    if (mount("none", folder, type.c_str(), 0, nullptr) != 0) {
      rmdir(folder);
      return;
    }
    point_ = folder;
  }
  ~PrivateMount() {
    if (point_.empty()) return;
    umount(point_.c_str());
    rmdir(point_.c_str());
  }
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  const std::string& point() const { return point_; }

 private:
  std::string point_;
};

TEST_P(KernelFileSystemTest, IsNotEntered) {
  std::vector<std::string> points = MountPointsOf(GetParam());
  std::unique_ptr<PrivateMount> own;
  if (points.empty()) {
    own = std::make_unique<PrivateMount>(GetParam());
    if (!own->point().empty()) points.push_back(own->point());
  }
  if (points.empty()) GTEST_SKIP() << "no " << GetParam() << " is mounted here, nor can be";
  const std::string& point = points.front();
  fakes::TempTree tree;
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Link("kernel", point);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    fakes::ResetGlobals();
    ct::TagList list;
    ct::InitTagList(list);
    ct::WorkProgress progress;
    ct::ScanOptions options{threads};
    options.progress = &progress;
    std::vector<std::string> listed;
    // A walk through one of them would be long: it is stopped at its first folder there.
    fakes::ListingWatch files([&](const std::string& folder) {
      listed.push_back(folder);
      if (folder != tree.root() + "/") progress.stop = true;
    });
    ct::ScanFolder(files, tree.root() + "/", "*.mp3", list, options);
    EXPECT_EQ(listed, std::vector<std::string>{tree.root() + "/"}) << point;
    EXPECT_EQ(list.First->Path, tree.Path("a.mp3"));
  }
  fakes::DirLister lister;
  EXPECT_FALSE(lister.List(tree.Path("kernel"), "*")) << point;
  // Chosen itself, it is refused with its message, rather than giving an empty catalogue.
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, the link chosen");
    fakes::ResetGlobals();
    ct::TagList list;
    ct::InitTagList(list);
    const ct::ScanResult result =
        ct::ScanFolder(fakes::Disk(), tree.Path("kernel/"), "*.mp3", list, threads);
    EXPECT_TRUE(result.folder_failed);
    EXPECT_EQ(nullptr, list.First->Next);
    EXPECT_EQ("Cannot open folder \"" + tree.Path("kernel") +
                  "\". A file system of the kernel, holding no files",
              ct::ScanFailureMessage(result));
  }
  fakes::ResetGlobals();
}

INSTANTIATE_TEST_SUITE_P(Types, KernelFileSystemTest,
                         ::testing::Values("proc", "sysfs", "devtmpfs", "devpts", "cgroup",
                                           "cgroup2", "debugfs", "tracefs", "securityfs",
                                           "configfs", "bpf", "pstore"),
                         [](const auto& info) { return std::string(info.param); });

// tmpfs gives the type devtmpfs gives, but holds a user's files: entered.
TEST(TmpfsTest, IsEntered) {
  std::unique_ptr<fakes::TempTree> tree;
  for (const std::string& point : MountPointsOf("tmpfs")) {
    try {
      tree = std::make_unique<fakes::TempTree>(point);
      break;
    } catch (const std::runtime_error&) {
      // read-only, or not ours to write in
    }
  }
  if (tree == nullptr) GTEST_SKIP() << "no tmpfs here takes a new folder";
  tree->Mp3("Sub/a.mp3", Id3v1("A"));
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    fakes::ResetGlobals();
    ct::TagList list;
    ct::InitTagList(list);
    ct::ScanFolder(fakes::Disk(), tree->root() + "/", "*.mp3", list, ct::ScanOptions{threads});
    EXPECT_EQ(list.First->Path, tree->Path("Sub/a.mp3"));
    EXPECT_EQ(list.First->Title, "A");
  }
  fakes::ResetGlobals();
}

// A chain of folders each in the one before, deeper than the OS takes a path: each folder costs
// the walk the same calls and the OS the same bytes to resolve (its name, in the folder above),
// however deep it lies, and the folders open at once stay few. Counted, not timed. Made on a
// tmpfs where one takes it: a disk's file system may take seconds to make and remove 20 000
// folders.
TEST(DeepChainTest, CostsEachFolderTheSame) {
  constexpr int kDepth = 20000;
  std::unique_ptr<fakes::TempTree> tree;
  for (const std::string& point : MountPointsOf("tmpfs")) {
    try {
      tree = std::make_unique<fakes::TempTree>(point);
      break;
    } catch (const std::runtime_error&) {
      // read-only, or not ours to write in
    }
  }
  if (tree == nullptr) tree = std::make_unique<fakes::TempTree>();
  // Made with mkdirat in the folder before, which is the only quick way down.
  int at = open(tree->root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(0, mkdirat(at, "d", 0755)) << level;
    const int next = openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    ASSERT_GE(next, 0) << level;
    at = next;
  }
  const int end = openat(at, "end.mp3", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(end, 0);
  const std::string bytes = std::string(200, '\xFF') + Id3v1("End");
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(end, bytes.data(), bytes.size()));
  close(end);  // `at`, the deepest folder, stays open for the removal

  const std::string root = tree->root() + "/";
  std::string deepest;
  for (int level = 0; level < kDepth; ++level) deepest += "d/";
  for (const int threads : {1, 3, 64}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    fakes::ResetGlobals();
    fakes::FolderFaults faults;
    ct::TagList list;
    ct::InitTagList(list);
    const ct::ScanResult result = ct::ScanFolder(faults, root, "*.mp3", list, threads);
    // Its path alone is some 40 000 bytes.
    EXPECT_EQ("", result.first_failure.substr(0, 40));
    EXPECT_EQ(0, result.failures());
    EXPECT_EQ(1u, ct::RecordCount(list));
    EXPECT_EQ(root + deepest + "end.mp3", list.First->Path);
    EXPECT_EQ("End", list.First->Title);

    EXPECT_EQ(kDepth + 1, faults.Count(fakes::FolderCall::kOpenFolder));
    EXPECT_EQ(kDepth + 1, faults.Count(fakes::FolderCall::kList));
    EXPECT_EQ(1, faults.Count(fakes::FolderCall::kOpenEntry));
    // Each folder by its path while that is short (the pool opens those so), then by a name of
    // one byte in the folder above, and the file by its name.
    EXPECT_LE(faults.PathBytes(), kDepth + 256 * 256 + std::string("end.mp3").size());
    EXPECT_GE(faults.PathBytes(), kDepth + std::string("end.mp3").size());
    // A folder, the one above it while it is opened, and the one below while that is.
    EXPECT_LE(faults.MostOpen(), 3);
  }
  fakes::ResetGlobals();

  // Taken down from the bottom, each folder from the one above: rm would take seconds.
  ASSERT_EQ(0, unlinkat(at, "end.mp3", 0));
  for (int level = 0; level < kDepth; ++level) {
    const int up = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    ASSERT_GE(up, 0);
    at = up;
    ASSERT_EQ(0, unlinkat(at, "d", AT_REMOVEDIR)) << level;
  }
  close(at);
}

// The folders open at once stay within the pool's bound: those in its tasks (eight a thread),
// and those held open past their first task, for the files left to read in them, at most 256,
// however many the walk could list ahead: here a tree of many folders of more files than one
// task reads. Made on a tmpfs where one takes it.
TEST(HeldOpenTest, FoldersOpenAtOnceStayWithinThePoolsBound) {
  std::unique_ptr<fakes::TempTree> tree;
  for (const std::string& point : MountPointsOf("tmpfs")) {
    try {
      tree = std::make_unique<fakes::TempTree>(point);
      break;
    } catch (const std::runtime_error&) {
      // read-only, or not ours to write in
    }
  }
  if (tree == nullptr) tree = std::make_unique<fakes::TempTree>();
  constexpr int kFolders = 700, kFiles = 33;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = tree->Path("F" + std::to_string(1000 + f));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    for (int i = 0; i < kFiles; ++i) {
      const int fd = open((folder + "/" + std::to_string(i) + ".mp3").c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
  }
  for (const int threads : {16, 64}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    fakes::ResetGlobals();
    fakes::FolderFaults faults;
    ct::TagList list;
    ct::InitTagList(list);
    const ct::ScanResult result =
        ct::ScanFolder(faults, tree->root() + "/", "*.mp3", list, threads);
    EXPECT_EQ(0, result.failures());
    EXPECT_EQ(size_t{kFolders} * kFiles, ct::RecordCount(list));
    // The root, held for its sub-folders, besides.
    EXPECT_LE(faults.MostOpen(), 8 * threads + 256 + 1);
  }
  fakes::ResetGlobals();
}

}  // namespace
