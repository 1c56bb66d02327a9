#include "CT/scan/scan_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CT/text.h"
#include "fakes/files.h"
#include "fakes/folder_faults.h"
#include "fakes/global_state.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

// Each case runs on the plain walk (1) and on pools of several sizes: the records must not tell
// them apart.
class ScanFolderTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    ct::InitTagList(list);
  }
  void TearDown() override { fakes::ResetGlobals(); }

  // Scans the tree's root as "Искать MP3" does.
  ct::ScanResult Scan() {
    return ct::ScanFolder(fakes::Disk(), tree.root() + "/", "*.mp3", list,
                          ct::ScanOptions{GetParam()});
  }

  // The paths of the list's records, relative to the tree's root.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
      out.push_back(std::string(r->Path.substr(tree.root().size() + 1)));
    }
    return out;
  }

  fakes::TempTree tree;
  ct::TagList list;
};

TEST_P(ScanFolderTest, WalksDepthFirstWithSubFoldersLastListedFirst) {
  tree.Mp3("b.mp3", Id3v1("Rb", "x"));
  tree.Mp3("a.mp3", Id3v1("Ra", "x"));
  tree.Mp3("UPPER.MP3", Id3v1("Ru", "x"));
  tree.Mp3(".hidden.mp3", Id3v1("Rh", "x"));  // hidden files are read
  tree.File("notes.txt", Id3v1("not an mp3"));
  tree.Mp3("A/a1.mp3", Id3v1("A1"));
  tree.Mp3("B/b1.mp3", Id3v1("B1"));
  tree.Mp3("B/Sub/s.mp3", Id3v1("S"));
  tree.Mp3("C/c1.mp3", Id3v1("C1"));
  tree.Mp3(".dot/d.mp3", Id3v1("D"));            // a folder beginning with a dot is not entered
  tree.Mp3("folder.mp3/inner.mp3", Id3v1("I"));  // a folder named like the mask is a folder
  tree.Folder("Empty");

  ct::TagRecord* const first = list.First;
  Scan();

  EXPECT_EQ(Paths(),
            (std::vector<std::string>{
                ".hidden.mp3", "a.mp3", "b.mp3", "UPPER.MP3",  // the start folder's
                "folder.mp3/inner.mp3", "C/c1.mp3", "B/b1.mp3", "B/Sub/s.mp3", "A/a1.mp3"}));
  EXPECT_EQ(ct::RecordCounter, 9);
  EXPECT_EQ(list.Current, first);  // the scan appended through its own copy of the header
  EXPECT_EQ(first->Title, "Rh");
  EXPECT_EQ(first->Index, 0);
  EXPECT_EQ(first->Next->Next->Next->Title, "Ru");
}

TEST_P(ScanFolderTest, FollowsLinksAndVisitsAFolderOnce) {
  tree.Mp3("x.mp3", Id3v1("X"));
  tree.Mp3("S/s.mp3", Id3v1("S"));
  tree.Link("S/back", "..");            // a loop back to the start folder
  tree.Link("S/self", tree.Path("S"));  // and one to its own folder
  tree.File("real.bin", Id3v1("Linked"));
  tree.Link("l.mp3", "real.bin");  // a link to a file is read as the file
  tree.Link("T", "S");             // a second path to S, listed after it: visited first

  Scan();

  EXPECT_EQ(Paths(), (std::vector<std::string>{"l.mp3", "x.mp3", "T/s.mp3"}));
  EXPECT_EQ(list.First->Title, "Linked");
}

TEST_P(ScanFolderTest, AFileThatCannotBeOpenedKeepsItsRecordAndTheScanGoesOn) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Link("m.mp3", "nowhere");
  tree.Mp3("z.mp3", Id3v1("Z"));
  tree.Mp3("Sub/s.mp3", Id3v1("S"));

  const ct::ScanResult result = Scan();
  EXPECT_EQ(result.failed_files, 1);
  EXPECT_EQ(result.first_failure,
            "Cannot open file \"" + tree.Path("m.mp3") + "\". No such file or directory");
  EXPECT_EQ(ct::ScanFailureMessage(result), result.first_failure) << "one file: its message alone";
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "m.mp3", "z.mp3", "Sub/s.mp3"}));
  const ct::TagRecord* failed = list.First->Next;
  EXPECT_FALSE(failed->HasTag);
  EXPECT_EQ(failed->Title, ct::Utf8ToCp1251("нет тега"));
  EXPECT_EQ(failed->Artist, ct::Utf8ToCp1251("нет тега"));
  EXPECT_EQ(failed->Year, -1);
  EXPECT_EQ(failed->Track, -1);
  EXPECT_EQ(failed->Next->Title, "Z");
  EXPECT_EQ(ct::RecordCounter, 4);
}

TEST_P(ScanFolderTest, NothingToReadLeavesTheListAsItWas) {
  tree.Folder("Empty");
  tree.File("song.ogg", Id3v1("Ogg"));
  ct::RecordCounter = 5;
  Scan();
  // Cannot be listed: adds nothing.
  ct::ScanFolder(fakes::Disk(), tree.Path("missing/"), "*.mp3", list, ct::ScanOptions{GetParam()});
  EXPECT_EQ(list.First->Next, nullptr);
  EXPECT_EQ(ct::RecordCounter, 5);
}

TEST_P(ScanFolderTest, FailuresAfterManyFilesAreCountedAndTheFirstInWalkOrderIsNamed) {
  // More files than the pool reads ahead, in several folders, and unopenable files among them:
  // the pool reads files out of order, the first failure named must be the walk's first.
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  for (int f = 0; f < 12; ++f) {
    for (int i = 0; i < 40; ++i) {
      tree.Mp3("F" + two(f) + "/" + two(i) + ".mp3", Id3v1("T" + std::to_string(f * 100 + i)));
    }
  }
  tree.Link("F01/05x.mp3", "nowhere");
  tree.Link("F03/20x.mp3", "nowhere");  // after 20.mp3, before 21.mp3: the walk's first
  tree.Link("F03/39x.mp3", "nowhere");
  const ct::ScanResult result = Scan();
  EXPECT_EQ(result.failed_files, 3);
  EXPECT_EQ(ct::ScanFailureMessage(result),
            "Cannot open file \"" + tree.Path("F03/20x.mp3") +
                "\". No such file or directory. 2 more files could not be opened or read.");
  const std::vector<std::string> paths = Paths();
  ASSERT_EQ(paths.size(), 12u * 40 + 3);
  EXPECT_EQ(paths.front(), "F11/00.mp3");
  EXPECT_EQ(paths[8 * 40 + 21], "F03/20x.mp3");
  EXPECT_EQ(paths.back(), "F00/39.mp3");
  EXPECT_EQ(ct::RecordCounter, static_cast<int32_t>(paths.size()));
  EXPECT_EQ(list.Current, list.First);
}

TEST_P(ScanFolderTest, AStopEndsTheScanWithTheRecordsAppendedSoFar) {
  for (int f = 0; f < 8; ++f) {
    for (int i = 0; i < 50; ++i) {
      tree.Mp3("F" + std::to_string(f) + "/" + std::to_string(100 + i) + ".mp3", Id3v1("T"));
    }
  }
  Scan();
  const std::vector<std::string> whole = Paths();
  ASSERT_EQ(whole.size(), 400u);

  // Stopped before it starts: nothing at all.
  ct::InitTagList(list);
  ct::WorkProgress progress;
  progress.stop = true;
  ct::ScanOptions options{GetParam()};
  options.progress = &progress;
  ct::ScanResult result = ct::ScanFolder(fakes::Disk(), tree.root() + "/", "*.mp3", list, options);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(list.First->Next, nullptr);

  // Stopped by another thread part way: a beginning of the whole walk, counted as appended. The
  // scan may be over before the other thread gets its turn, so it is tried until it is not.
  bool stopped_part_way = false;
  for (int attempt = 0; attempt < 30 && !stopped_part_way; ++attempt) {
    ct::InitTagList(list);
    progress.stop = false;
    progress.done = 0;
    std::thread stopper([&progress] {
      while (progress.done.load() < 120) std::this_thread::yield();
      progress.stop = true;
    });
    result = ct::ScanFolder(fakes::Disk(), tree.root() + "/", "*.mp3", list, options);
    stopper.join();
    const std::vector<std::string> part = Paths();
    EXPECT_EQ(static_cast<int64_t>(part.size()), progress.done.load());
    ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    if (!result.stopped) {
      EXPECT_EQ(part.size(), whole.size());
      continue;
    }
    EXPECT_GE(part.size(), 120u);
    stopped_part_way = part.size() < whole.size();
  }
  EXPECT_TRUE(stopped_part_way);
}

// A disk error at each call that lists a folder (its open, which is openat and fstat, and its
// read, getdents64), and a folder the user may not read: the chosen folder's lists nothing, as
// its message says; one below it drops that folder alone, counted like a file that could not be
// read.
TEST_P(ScanFolderTest, AFolderThatCannotBeOpenedOrListedIsToldOf) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("Bad/b.mp3", Id3v1("B"));
  tree.Mp3("Bad/Deeper/c.mp3", Id3v1("C"));
  tree.Mp3("Good/g.mp3", Id3v1("G"));
  tree.Mp3("z.mp3", Id3v1("Z"));
  using fakes::FolderCall;
  const std::vector<std::string> kAll = {"a.mp3", "z.mp3", "Good/g.mp3", "Bad/b.mp3",
                                         "Bad/Deeper/c.mp3"};
  const struct {
    const char* folder;  // below the root, "" for the root itself
    FolderCall call;
    int error;
    std::vector<std::string> paths;
    const char* reason;
  } kCases[] = {
      {"", FolderCall::kOpenFolder, EIO, {}, "Input/output error"},
      {"", FolderCall::kList, EIO, {}, "Input/output error"},
      {"", FolderCall::kOpenFolder, EACCES, {}, "Permission denied"},
      {"Bad/",
       FolderCall::kOpenFolder,
       EIO,
       {"a.mp3", "z.mp3", "Good/g.mp3"},
       "Input/output error"},
      {"Bad/", FolderCall::kList, EIO, {"a.mp3", "z.mp3", "Good/g.mp3"}, "Input/output error"},
      {"Bad/",
       FolderCall::kOpenFolder,
       EACCES,
       {"a.mp3", "z.mp3", "Good/g.mp3"},
       "Permission denied"},
      {"Bad/Deeper/",
       FolderCall::kList,
       EIO,
       {"a.mp3", "z.mp3", "Good/g.mp3", "Bad/b.mp3"},
       "Input/output error"},
  };
  const std::string root = tree.root() + "/";
  for (const auto& c : kCases) {
    const std::string failing = root + c.folder;
    SCOPED_TRACE(failing + (c.call == FolderCall::kList ? " listed" : " opened"));
    fakes::FolderFaults faults;
    int failed = 0;
    faults.on_call = [&](FolderCall call, const std::string& path) {
      if (call != c.call || path != failing) return 0;
      ++failed;
      return c.error;
    };
    ct::InitTagList(list);
    const ct::ScanResult result =
        ct::ScanFolder(faults, root, "*.mp3", list, ct::ScanOptions{GetParam()});
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(Paths(), c.paths);
    const bool chosen = std::string(c.folder).empty();
    EXPECT_EQ(result.folder_failed, chosen);
    EXPECT_EQ(result.failed_folders, 1);
    EXPECT_EQ(result.failed_files, 0);
    const std::string named = chosen ? tree.root() : failing.substr(0, failing.size() - 1);
    EXPECT_EQ(ct::ScanFailureMessage(result), "Cannot open folder \"" + named + "\". " + c.reason);
  }
  // Without a fault, the same tree as a whole.
  fakes::FolderFaults faults;
  ct::InitTagList(list);
  const ct::ScanResult whole = ct::ScanFolder(faults, root, "*.mp3", list, GetParam());
  EXPECT_EQ(Paths(), kAll);
  EXPECT_EQ(whole.failures(), 0);
}

// The message counts the others after the first in the walk's order, files and folders alike,
// and says which they were.
TEST_P(ScanFolderTest, TheMessageNamesTheFirstFailureAndCountsFilesAndFolders) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("Bad/b.mp3", Id3v1("B"));
  tree.Mp3("Bad2/x.mp3", Id3v1("X"));
  tree.Mp3("Good/g.mp3", Id3v1("G"));  // walked first of the three
  const std::string root = tree.root() + "/";
  const std::string eio = "\". Input/output error";
  const std::string first_folder = "Cannot open folder \"" + tree.Path("Good") + eio;
  const struct {
    std::set<std::string> failing;  // folders (ending in "/") fail to open, files to be read
    std::string message;
  } kCases[] = {
      {{"Good/", "Bad/"}, first_folder + ". 1 more folder could not be opened or read."},
      {{"Good/", "Bad2/", "Bad/"}, first_folder + ". 2 more folders could not be opened or read."},
      {{"a.mp3", "Good/"},
       "Cannot open file \"" + tree.Path("a.mp3") + eio +
           ". 1 more folder could not be opened or read."},
      {{"Bad/", "Good/g.mp3", "Bad2/x.mp3"},
       "Cannot open file \"" + tree.Path("Good/g.mp3") + eio +
           ". 2 more files or folders could not be opened or read."},
      {{"Good/", "Bad2/x.mp3", "a.mp3"},
       "Cannot open file \"" + tree.Path("a.mp3") + eio +
           ". 2 more files or folders could not be opened or read."},
      {{"Good/", "Bad2/x.mp3"}, first_folder + ". 1 more file could not be opened or read."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    fakes::FolderFaults faults;
    faults.on_call = [&](fakes::FolderCall call, const std::string& path) {
      if (call == fakes::FolderCall::kList || path.compare(0, root.size(), root) != 0) return 0;
      return c.failing.count(path.substr(root.size())) > 0 ? EIO : 0;
    };
    ct::InitTagList(list);
    const ct::ScanResult result = ct::ScanFolder(faults, root, "*.mp3", list, GetParam());
    EXPECT_FALSE(result.folder_failed);
    EXPECT_EQ(result.failures(), static_cast<int64_t>(c.failing.size()));
    EXPECT_EQ(ct::ScanFailureMessage(result), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanFolderTest, ::testing::Values(1, 2, 16, 64));

TEST(FolderStackTest, PopsInReverseOrderAndToleratesEmpty) {
  ct::TStackPtr* stack = nullptr;
  ct::PopFolder(stack);
  EXPECT_EQ(stack, nullptr);
  ct::PushFolder(stack, "/a/");
  ct::PushFolder(stack, "/b/");
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->Path, "/b/");
  ct::PopFolder(stack);
  EXPECT_EQ(stack->Path, "/a/");
  EXPECT_EQ(stack->Next, nullptr);
  ct::PopFolder(stack);
  EXPECT_EQ(stack, nullptr);
}

}  // namespace
