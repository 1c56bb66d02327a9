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

class ScanFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    ct::InitTagList(list);
  }
  void TearDown() override { fakes::ResetGlobals(); }

  // Scans the tree's root as "Искать MP3" does.
  void Scan() { ct::ScanFolder(tree.root() + "/", "*.mp3", list); }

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

TEST_F(ScanFolderTest, WalksDepthFirstWithSubFoldersLastListedFirst) {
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

TEST_F(ScanFolderTest, FollowsLinksAndVisitsAFolderOnce) {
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

TEST_F(ScanFolderTest, ADanglingLinkEndsTheScanAndKeepsWhatWasRead) {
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

TEST_F(ScanFolderTest, NothingToReadLeavesTheListAsItWas) {
  tree.Folder("Empty");
  tree.File("song.ogg", Id3v1("Ogg"));
  ct::RecordCounter = 5;
  Scan();
  ct::ScanFolder(tree.Path("missing/"), "*.mp3", list);  // cannot be listed: adds nothing
  EXPECT_EQ(list.First->Next, nullptr);
  EXPECT_EQ(ct::RecordCounter, 5);
}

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
