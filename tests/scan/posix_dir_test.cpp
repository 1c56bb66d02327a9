#include "platform/posix_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
