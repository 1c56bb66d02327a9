#include "platform/posix_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix_file.h"
#include "scan/temp_tree.h"

namespace {

TEST(MatchesMaskTest, Wildcards) {
  const struct {
    const char* name;
    const char* mask;
    bool want;
  } kCases[] = {
      {"song.mp3", "*.mp3", true},       {"SONG.MP3", "*.mp3", true},
      {"Song.Mp3", "*.MP3", true},       {".mp3", "*.mp3", true},
      {"mp3", "*.mp3", false},           {"song.mp3x", "*.mp3", false},
      {"song.mp3.mp3", "*.mp3", true},   {"song.mp3.ogg", "*.mp3", false},
      {"", "*", true},                   {"anything", "*", true},
      {"abc", "a?c", true},              {"ac", "a?c", false},
      {"a.b", "*.*", true},              {"ab", "*.*", false},
      {"\xC0.mp3", "\xE0*", false},      // only ASCII letters fold
      {"\xC0.mp3", "\xC0*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(platform::MatchesMask(c.name, c.mask), c.want);
  }
}

std::vector<std::string> Names(const platform::DirLister& lister) {
  std::vector<std::string> out;
  for (const auto& e : lister.entries()) out.emplace_back(e.name);
  return out;
}

TEST(DirListerTest, ListsInCompareTextOrderWithBytesBreakingTies) {
  fakes::TempTree tree;
  for (const char* name : {"b.mp3", "B.mp3", "a.mp3", "_.mp3", "ab.mp3", ".x.mp3", "c.txt"}) {
    tree.File(name, "");
  }
  tree.Folder("D.mp3");
  platform::DirLister lister;
  ASSERT_TRUE(lister.List(tree.root(), "*.mp3"));
  EXPECT_EQ(Names(lister), (std::vector<std::string>{".x.mp3", "a.mp3", "ab.mp3", "B.mp3",
                                                     "b.mp3", "D.mp3", "_.mp3"}));
  EXPECT_TRUE(lister.entries()[5].is_dir);
  EXPECT_FALSE(lister.entries()[4].is_dir);

  ASSERT_TRUE(lister.List(tree.root(), "*"));
  EXPECT_EQ(Names(lister).size(), 10u);  // with "." and ".."
  EXPECT_EQ(Names(lister)[0], ".");
  EXPECT_EQ(Names(lister)[1], "..");
}

TEST(DirListerTest, LinksCountAsWhatTheyPointAt) {
  fakes::TempTree tree;
  tree.Folder("dir");
  tree.File("file", "");
  tree.Link("to_dir", "dir");
  tree.Link("to_file", "file");
  tree.Link("dangling", "nowhere");
  tree.Link("loop", "loop");
  platform::DirLister lister;
  platform::FolderId root_id, via_link_id, dir_id;
  ASSERT_TRUE(lister.List(tree.root(), "*", &root_id));
  std::vector<std::string> dirs;
  for (const auto& e : lister.entries()) {
    if (e.is_dir) dirs.emplace_back(e.name);
  }
  EXPECT_EQ(dirs, (std::vector<std::string>{".", "..", "dir", "to_dir"}));

  ASSERT_TRUE(lister.List(tree.Path("to_dir"), "*", &via_link_id));
  ASSERT_TRUE(lister.List(tree.Path("dir"), "*", &dir_id));
  EXPECT_EQ(via_link_id, dir_id);
  EXPECT_FALSE(root_id == dir_id);
  EXPECT_FALSE(lister.List(tree.Path("file"), "*"));
  EXPECT_FALSE(lister.List(tree.Path("missing"), "*"));
  EXPECT_TRUE(lister.entries().empty());
}

TEST(FolderListingTest, OneListingGivesWhatTheListerGivesAndOpensByName) {
  fakes::TempTree tree;
  for (const char* name : {"b.mp3", "B.mp3", "a.MP3", ".x.mp3", "c.txt", "long name.mp3"}) {
    tree.File(name, std::string(200, 'x') + name);
  }
  tree.Folder("D.mp3");
  tree.Link("to_dir", "D.mp3");
  tree.Link("dangling.mp3", "nowhere");
  platform::DirLister lister;
  platform::FolderId lister_id;
  ASSERT_TRUE(lister.List(tree.root(), "*", &lister_id));

  platform::Folder folder;
  ASSERT_TRUE(folder.Open(tree.root()));
  EXPECT_EQ(folder.id(), lister_id);
  platform::FolderListing listing;
  listing.List(folder);
  ASSERT_EQ(listing.entries().size(), lister.entries().size());
  for (size_t i = 0; i < listing.entries().size(); ++i) {
    const platform::DirEntry& e = listing.entries()[i];
    EXPECT_EQ(e.name, lister.entries()[i].name);
    EXPECT_EQ(e.is_dir, lister.entries()[i].is_dir) << e.name;
    EXPECT_EQ(e.name.data()[e.name.size()], '\0');  // handed to the OS as it stands
  }

  // Files are opened relative to the folder; a dangling link fails to open as by its path.
  char tail[5];
  const platform::TailResult read = platform::ReadFileTail(folder, "long name.mp3", tail, 5);
  EXPECT_EQ(read.status, platform::TailStatus::kRead);
  EXPECT_EQ(std::string(tail, 5), "e.mp3");
  const platform::TailResult dangling = platform::ReadFileTail(folder, "dangling.mp3", tail, 5);
  EXPECT_EQ(dangling.status, platform::TailStatus::kOpenFailed);
  EXPECT_EQ(dangling.error, platform::ReadFileTail(tree.Path("dangling.mp3"), tail, 5).error);
  EXPECT_EQ(platform::ReadFileTail(folder, "D.mp3", tail, 5).status, platform::TailStatus::kShort);

  platform::Folder not_a_folder;
  EXPECT_FALSE(not_a_folder.Open(tree.Path("c.txt")));
  EXPECT_FALSE(not_a_folder.Open(tree.Path("missing")));
  EXPECT_FALSE(not_a_folder.is_open());
}

}  // namespace
