#include "CT/scan/scan_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CT/error.h"
#include "CT/text.h"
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
  void Scan() { ct::ScanFolder(tree.root() + "/", "*.mp3", list, ct::ScanOptions{GetParam()}); }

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
  tree.Mp3(".dot/d.mp3", Id3v1("D"));          // a folder beginning with a dot is not entered
  tree.Mp3("folder.mp3/inner.mp3", Id3v1("I")); // a folder named like the mask is a folder
  tree.Folder("Empty");

  ct::TagRecord* const first = list.First;
  Scan();

  EXPECT_EQ(Paths(), (std::vector<std::string>{
                         ".hidden.mp3", "a.mp3", "b.mp3", "UPPER.MP3",  // the start folder's
                         "folder.mp3/inner.mp3", "C/c1.mp3", "B/b1.mp3", "B/Sub/s.mp3",
                         "A/a1.mp3"}));
  EXPECT_EQ(ct::RecordCounter, 9);
  EXPECT_EQ(list.Current, first);  // the scan appended through its own copy of the header
  EXPECT_EQ(first->Title, "Rh");
  EXPECT_EQ(first->Index, 0);
  EXPECT_EQ(first->Next->Next->Next->Title, "Ru");
}

TEST_P(ScanFolderTest, FollowsLinksAndVisitsAFolderOnce) {
  tree.Mp3("x.mp3", Id3v1("X"));
  tree.Mp3("S/s.mp3", Id3v1("S"));
  tree.Link("S/back", "..");          // a loop back to the start folder
  tree.Link("S/self", tree.Path("S"));  // and one to its own folder
  tree.File("real.bin", Id3v1("Linked"));
  tree.Link("l.mp3", "real.bin");      // a link to a file is read as the file
  tree.Link("T", "S");                 // a second path to S, listed after it: visited first

  Scan();

  EXPECT_EQ(Paths(), (std::vector<std::string>{"l.mp3", "x.mp3", "T/s.mp3"}));
  EXPECT_EQ(list.First->Title, "Linked");
}

TEST_P(ScanFolderTest, ADanglingLinkEndsTheScanAndKeepsWhatWasRead) {
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Link("m.mp3", "nowhere");
  tree.Mp3("z.mp3", Id3v1("Z"));
  tree.Mp3("Sub/s.mp3", Id3v1("S"));

  try {
    Scan();
    FAIL() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + tree.Path("m.mp3") + "\". No such file or directory");
  }
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.mp3", "m.mp3"}));
  const ct::TagRecord* failed = list.First->Next;
  EXPECT_FALSE(failed->HasTag);
  EXPECT_EQ(failed->Title, ct::Utf8ToCp1251("нет тега"));
  EXPECT_EQ(failed->Year, -1);
  EXPECT_EQ(failed->Track, -1);
  EXPECT_EQ(ct::RecordCounter, 2);
}

TEST_P(ScanFolderTest, NothingToReadLeavesTheListAsItWas) {
  tree.Folder("Empty");
  tree.File("song.ogg", Id3v1("Ogg"));
  ct::RecordCounter = 5;
  Scan();
  // Cannot be listed: adds nothing.
  ct::ScanFolder(tree.Path("missing/"), "*.mp3", list, ct::ScanOptions{GetParam()});
  EXPECT_EQ(list.First->Next, nullptr);
  EXPECT_EQ(ct::RecordCounter, 5);
}

TEST_P(ScanFolderTest, AFailureAfterManyFilesStopsExactlyThere) {
  // More files than the pool reads ahead, in several folders, then a dangling link: the walk has
  // read well past it when the failure's turn comes.
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  for (int f = 0; f < 12; ++f) {
    for (int i = 0; i < 40; ++i) {
      tree.Mp3("F" + two(f) + "/" + two(i) + ".mp3", Id3v1("T" + std::to_string(f * 100 + i)));
    }
  }
  tree.Link("F03/20x.mp3", "nowhere");  // after 20.mp3, before 21.mp3
  EXPECT_THROW(Scan(), ct::Error);
  const std::vector<std::string> paths = Paths();
  // F11 … F04 whole, then F03 up to the link.
  ASSERT_EQ(paths.size(), 8u * 40 + 22);
  EXPECT_EQ(paths.front(), "F11/00.mp3");
  EXPECT_EQ(paths[paths.size() - 2], "F03/20.mp3");
  EXPECT_EQ(paths.back(), "F03/20x.mp3");
  EXPECT_EQ(ct::RecordCounter, static_cast<int32_t>(paths.size()));
  EXPECT_EQ(list.Current, list.First);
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
