#include <gtest/gtest.h>

#include <functional>

#include "CT/browse/album_split.h"
#include "CT/browse/check_chain.h"
#include "CT/browse/genre_tree.h"
#include "CT/form/browse_commands.h"
#include "browse_fixture.h"
#include "fakes/global_state.h"

namespace {

using browse_test::Dump;
using browse_test::StartCatalog;

// Names chosen so that each case the trees must keep apart shows in one catalogue: an artist in
// two genres (Alpha), one album name under two artists (One), a compilation by A, B, A (Mix),
// artists differing in case only (Alpha/alpha, Kappa/kappa), untagged tracks, a one-track album.
const std::vector<browse_test::Track> kShelf = {
    {"Rock", "Alpha", "One"},              // 0
    {"Pop", "Alpha", "Two"},               // 1
    {"Rock", "Beta", "One"},               // 2
    {"Rock", "alpha", "Three"},            // 3
    {"Rock", "Alpha", "One"},              // 4
    {"Pop", "Gamma", "Mix"},               // 5
    {"Pop", "Delta", "Mix"},               // 6
    {"Pop", "Gamma", "Mix"},               // 7
    {"нет тега", "нет тега", "нет тега"},  // 8
    {"Jazz", "Solo", "Single"},            // 9
    {"Jazz", "Kappa", "Case"},             // 10
    {"Jazz", "kappa", "Case"},             // 11
    {"нет тега", "нет тега", "нет тега"},  // 12
};

// Children in byte order (the fakes' collation), so Latin before the Windows-1251 Cyrillic.
const char kShelfTrees[] =
    "Дерево поиска /-1\n"
    "  Jazz /1 : 9 10 11\n"
    "    Kappa /2 : 10\n"
    "      Case /3 : 10\n"
    "    Solo /2 : 9\n"
    "      Single /3 : 9\n"
    "    kappa /2 : 11\n"
    "      Case /3 : 11\n"
    "  Pop /1 : 1 5 6 7\n"
    "    Alpha /2 : 1\n"
    "      Two /3 : 1\n"
    "    Delta /2 : 6\n"
    "      Mix /3 : 6\n"
    "    Gamma /2 : 5 7\n"
    "      Mix /3 : 5 7\n"
    "  Rock /1 : 0 2 3 4\n"
    "    Alpha /2 : 0 4\n"
    "      One /3 : 0 4\n"
    "    Beta /2 : 2\n"
    "      One /3 : 2\n"
    "    alpha /2 : 3\n"
    "      Three /3 : 3\n"
    "  нет тега /1 : 8 12\n"
    "    нет тега /2 : 8 12\n"
    "      нет тега /3 : 8 12\n"
    "Сборники /3\n"
    "  Case /3 : 10 11\n"
    "  Mix /3 : 5 6 7\n"
    "  One /3 : 0 2 4\n"
    "Альбомы /3\n"
    "  Single /3 : 9\n"
    "  Three /3 : 3\n"
    "  Two /3 : 1\n"
    "  нет тега /3 : 8 12\n";

class BrowseTrees : public ::testing::Test {
 protected:
  void SetUp() override { fakes::ResetGlobals(); }
  void TearDown() override { fakes::ResetGlobals(); }
  fakes::FakeForm form;
};

TEST_F(BrowseTrees, NodeByNode) {
  StartCatalog(kShelf);
  ct::BuildBrowseTrees(form.ports);
  EXPECT_EQ(kShelfTrees, Dump(form.tree));
  EXPECT_EQ(0, form.tree.updates_open());
}

// Each builder, and the command that runs both, leaves the catalogue's cursor where the last seek
// left it: on track 11, the last of Jazz's kappa and the last one the compilation test of Case
// reads.
TEST_F(BrowseTrees, CursorStaysWhereTheLastSeekLeftIt) {
  StartCatalog(kShelf);
  const struct {
    const char* name;
    std::function<void()> build;
  } kBuilds[] = {
      {"genre tree", [this] { ct::BuildGenreTree(ct::Catalog, ct::TreeGroups, form.tree); }},
      {"album split", [this] { ct::BuildAlbumSplit(ct::Catalog, ct::TreeGroups, form.tree); }},
      {"SpeedButton2", [this] { ct::BuildBrowseTrees(form.ports); }},
  };
  for (const auto& b : kBuilds) {
    SCOPED_TRACE(b.name);
    b.build();
    ASSERT_NE(nullptr, ct::Catalog.Current);
    EXPECT_EQ(11, ct::Catalog.Current->Index);
  }
}

TEST_F(BrowseTrees, EveryBuildAddsItsRootsAfterTheExistingOnes) {
  StartCatalog(kShelf);
  ct::BuildBrowseTrees(form.ports);
  ct::BuildBrowseTrees(form.ports);
  EXPECT_EQ(std::string(kShelfTrees) + kShelfTrees, Dump(form.tree));
  EXPECT_EQ(0, form.tree.updates_open());
}

// A level's first sentinel is named "dfhdfhdf", so that name, looked up first in a fresh level,
// finds the sentinel: its tracks wait there and join the group of the next new name. Looked up
// after a new name it gets a group of its own. A level where no new name follows has no node.
TEST_F(BrowseTrees, PlaceholderNameAtALevelsStart) {
  StartCatalog({
      {"dfhdfhdf", "dfhdfhdf", "dfhdfhdf"},  // 0
      {"dfhdfhdf", "Ann", "A"},              // 1
      {"Rock", "Ann", "A"},                  // 2
      {"dfhdfhdf", "dfhdfhdf", "B"},         // 3
  });
  ct::BuildBrowseTrees(form.ports);
  EXPECT_EQ(
      "Дерево поиска /-1\n"
      "  Rock /1 : 0 1 2\n"
      "    Ann /2 : 0 1 2\n"
      "      A /3 : 0 1 2\n"
      "  dfhdfhdf /1 : 3\n"
      "Сборники /3\n"
      "  A /3 : 0 1 2\n"
      "Альбомы /3\n"
      "  B /3 : 3\n",
      Dump(form.tree));
}

TEST_F(BrowseTrees, NoTracksGiveTheRootsAlone) {
  const char kRootsOnly[] = "Дерево поиска /-1\nСборники /3\nАльбомы /3\n";
  for (bool absent : {true, false}) {
    SCOPED_TRACE(absent ? "absent catalogue" : "empty catalogue");
    fakes::FakeForm f;
    if (absent) {
      ct::Catalog = ct::TagList{};
    } else {
      StartCatalog({});
    }
    ct::BuildBrowseTrees(f.ports);
    EXPECT_EQ(kRootsOnly, Dump(f.tree));
  }
}

TEST_F(BrowseTrees, GroupsStayAliveForTheNodesOfEarlierBuilds) {
  StartCatalog(kShelf);
  ct::BuildBrowseTrees(form.ports);
  const std::string first = Dump(form.tree);
  // A new catalogue and a new chain: the old nodes' groups must still be readable.
  StartCatalog({{"Blues", "Zed", "Z"}});
  ct::BuildBrowseTrees(form.ports);
  EXPECT_EQ(first +
                "Дерево поиска /-1\n  Blues /1 : 0\n    Zed /2 : 0\n      Z /3 : 0\n"
                "Сборники /3\nАльбомы /3\n  Z /3 : 0\n",
            Dump(form.tree));
}

// The builders leave the chain as the album split found it plus its level: the genre level's
// header with its cursor at the genre level's sentinel in the link before last.
TEST_F(BrowseTrees, ChainAfterABuild) {
  StartCatalog(kShelf);
  ct::BuildBrowseTrees(form.ports);
  const ct::CheckChain& chain = ct::TreeGroups;
  // 1 genre level, 4 artist levels (one per genre), 10 album levels (one per genre and artist),
  // then the album split's level.
  int links = 0;
  const ct::CheckLevel* before_last = nullptr;
  for (const ct::CheckLevel* l = chain.FirstLink; l->Next != nullptr; l = l->Next) {
    ++links;
    before_last = l;
  }
  EXPECT_EQ(1 + 4 + 10 + 1, links);
  ASSERT_NE(nullptr, before_last);
  const ct::CheckLevel* genre_level = chain.FirstLink->Next;
  EXPECT_EQ(genre_level->List.First, before_last->List.First);
  EXPECT_EQ(nullptr, before_last->List.Current->Next);
  EXPECT_EQ(nullptr, chain.LastLink->List.Current->Next);
}

}  // namespace
