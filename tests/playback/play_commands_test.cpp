/*
 * Runs the form's play and enqueue commands on a fake form and compares the bytes of PA.m3u in a
 * temporary HOME and the calls recorded by the fake shell. The tests start the global catalogue,
 * then fill the list or build the trees from it, and then set the selection, focus or tree node
 * that the command reads. Order matters, because rows and nodes stay tied to the catalogue they
 * were made from. Where a command throws, the tests also check that the shell got no further call.
 */
#include "CT/form/play_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "CT/form/browse_commands.h"
#include "CT/form/index_commands.h"
#include "CT/form/window_commands.h"
#include "CT/playback/playlist.h"
#include "CT/text.h"
#include "fakes/fakes.h"
#include "fakes/file_faults.h"
#include "fakes/global_state.h"
#include "playback/playback_fixture.h"

namespace {

using playback_test::Playlist;
using playback_test::ReadBytes;
using playback_test::StartCatalog;
using playback_test::Track;

class PlayCommandsTest : public ::testing::Test {
 protected:
  // The catalogue and its record counter are globals, so what one test leaves there would shift
  // the indices of the next.
  void SetUp() override { fakes::ResetGlobals(); }

  void Fill() { ct::FillFromCatalog(ct::Catalog, form.list, form.progress); }
  // Takes display positions, so after a sort row 0 is the first row shown, not record 0. Rows
  // already selected stay selected.
  void Select(std::initializer_list<int32_t> rows) {
    for (int32_t r : rows) form.list.SetSelected(r, true);
  }
  // The node reached from the `build`-th root "Дерево поиска" (from 0) by the child texts given
  // (UTF-8).
  ct::TreeNode GenreTreeNode(const std::vector<std::string>& texts, int build = 0) {
    ct::TreeNode node;
    for (ct::TreeNode root : form.tree.Roots()) {
      // The counter drops only on roots whose text matches, because && skips it for the others.
      // With build = 1 the first match sees 1, the second sees 0 and is taken, and later ones see
      // negative values.
      if (form.tree.Text(root) == ct::Utf8ToCp1251("Дерево поиска") && build-- == 0) node = root;
    }
    if (!node) {
      ADD_FAILURE() << "no such build";
      return node;
    }
    for (const std::string& text : texts) {
      ct::TreeNode next;
      for (ct::TreeNode child : form.tree.Children(node)) {
        // The first child with the text wins; later ones with the same text are ignored.
        if (!next && form.tree.Text(child) == ct::Utf8ToCp1251(text)) next = child;
      }
      if (!next) ADD_FAILURE() << "no node " << text;
      node = next;
    }
    return node;
  }
  void ExpectOneCall(const std::string& verb, const std::string& file) {
    // ASSERT leaves only this helper, which keeps calls[0] from being read when there is no call;
    // the calling test runs on.
    ASSERT_EQ(1u, form.shell.calls.size());
    EXPECT_EQ(verb, form.shell.calls[0].verb);
    EXPECT_EQ(file, form.shell.calls[0].file);
    EXPECT_EQ(home.path(), form.shell.calls[0].folder);
    EXPECT_EQ(7, form.shell.calls[0].show_mode);
  }

  // Declared before home_env and playlist because members are initialised in order and both use
  // its path. Destruction runs in reverse, so HOME is put back before the folder is removed.
  playback_test::TempDir home;
  playback_test::ScopedEnv home_env{"HOME", home.path()};
  const std::string playlist = home.path() + "/PA.m3u";
  fakes::FakeForm form;
  // The number in each path is the record's index. Genres alternate, so Pop is records 0 and 2 and
  // Rock is 1 and 3, and neither genre is a run of neighbouring records.
  const std::vector<Track> four = {{"Cher", "Believe", "/m/0.mp3", "Pop"},
                                   {"Abba", "SOS", "/m/1.mp3", "Rock"},
                                   {"Blur", "Song 2", "/m/2.mp3", "Pop"},
                                   {"Doors", "Riders", "/m/3.mp3", "Rock"}};
};

TEST_F(PlayCommandsTest, EnqueueWritesTheSelectedRowsAndHandsThePlaylistOver) {
  StartCatalog(four);
  Fill();
  ct::SortByColumn(form.list, 1);  // Abba, Blur, Cher, Doors
  // Display rows 0, 2 and 3 are records 1, 0 and 3. The playlist has to follow the display order,
  // so Abba comes before Cher.
  Select({0, 2, 3});
  ct::EnqueueSelectedRows(form.ports);
  EXPECT_EQ(Playlist({{"Abba - SOS", "/m/1.mp3"},
                      {"Cher - Believe", "/m/0.mp3"},
                      {"Doors - Riders", "/m/3.mp3"}}),
            ReadBytes(playlist));
  ExpectOneCall("Enqueue", playlist);
  EXPECT_TRUE(form.dialogs.messages.empty());
}

TEST_F(PlayCommandsTest, PlayWithNothingSelectedLeavesTheFileAndStillHandsItOver) {
  StartCatalog(four);
  Fill();
  // Known bytes tell an untouched file from one rewritten with the header alone.
  playback_test::WriteBytes(playlist, "earlier playlist");
  ct::PlaySelectedRows(form.ports);
  EXPECT_EQ("earlier playlist", ReadBytes(playlist));
  ExpectOneCall("open", playlist);
}

TEST_F(PlayCommandsTest, RowsPlayTheirOwnRecordsAfterANewCatalogue) {
  StartCatalog({{"Old", "Track", "/old/0.mp3"}});
  Fill();
  StartCatalog({{"New", "Other", "/new/0.mp3"}});  // the same index 0, another track
  Select({0});
  ct::PlaySelectedRows(form.ports);
  // A lookup of index 0 in the current catalogue would give /new/0.mp3; the row must keep the
  // record it was filled from.
  EXPECT_EQ(Playlist({{"Old - Track", "/old/0.mp3"}}), ReadBytes(playlist));
}

TEST_F(PlayCommandsTest, PathsWithLineBreaksAreLeftOutAndReportedOnce) {
  StartCatalog({{"A", "1", "/m/a\n.mp3"}, {"B", "2", "/m/b.mp3"}, {"C", "3", "/m/c\r\n.mp3"}});
  Fill();
  Select({0, 1, 2});
  ct::PlaySelectedRows(form.ports);
  EXPECT_EQ(Playlist({{"B - 2", "/m/b.mp3"}}), ReadBytes(playlist));
  // Two of the three paths are dropped, yet there is a single message, and the playlist with the
  // remaining track is still handed over.
  EXPECT_EQ(std::vector<std::string>{std::string(ct::kUnwritablePathsMessage)},
            form.dialogs.messages);
  ExpectOneCall("open", playlist);
}

TEST_F(PlayCommandsTest, ToolBarButtonPlaysTheFocusedTreeNodesGenre) {
  StartCatalog(four);
  ct::BuildBrowseTrees(form.ports);
  Fill();
  // The selected row is Cher, a Pop track, so a button that took the rows instead of the Rock node
  // would write a different playlist.
  Select({0});
  form.tree.selected = GenreTreeNode({"Rock"});

  form.list.focused = false;
  ct::PlayButton(form.ports);
  EXPECT_EQ(Playlist({{"Abba - SOS", "/m/1.mp3"}, {"Doors - Riders", "/m/3.mp3"}}),
            ReadBytes(playlist));
  ExpectOneCall("open", playlist);

  // With the list focused the same button plays the rows, whatever node the tree has selected.
  form.list.focused = true;
  ct::EnqueueButton(form.ports);
  EXPECT_EQ(Playlist({{"Cher - Believe", "/m/0.mp3"}}), ReadBytes(playlist));
  // The first call is still recorded from PlayButton, so the enqueue is the second one and
  // ExpectOneCall no longer fits.
  ASSERT_EQ(2u, form.shell.calls.size());
  EXPECT_EQ("Enqueue", form.shell.calls[1].verb);
}

TEST_F(PlayCommandsTest, TreeNodesPlayTheCatalogueTheyWereBuiltFrom) {
  StartCatalog(four);
  ct::BuildBrowseTrees(form.ports);
  // Fetched before the second build and kept across it, so the node refers to the first catalogue,
  // where Blur is record 2.
  const ct::TreeNode old_pop = GenreTreeNode({"Pop", "Blur"});
  // Y names no genre and gets the fixture's default, Rock, which leaves X and Z under Pop. Record
  // 2 is now Z, so resolving the old node's index here would give /x/2.mp3.
  StartCatalog(
      {{"X", "x0", "/x/0.mp3", "Pop"}, {"Y", "y1", "/x/1.mp3"}, {"Z", "z2", "/x/2.mp3", "Pop"}});
  ct::BuildBrowseTrees(form.ports);

  form.tree.selected = old_pop;
  ct::PlayButton(form.ports);
  EXPECT_EQ(Playlist({{"Blur - Song 2", "/m/2.mp3"}}), ReadBytes(playlist));
  EXPECT_TRUE(form.dialogs.messages.empty());

  // "Очистить список" releases the current catalogue: its nodes' tracks are gone, once told.
  const ct::TreeNode new_pop = GenreTreeNode({"Pop"}, 1);
  ct::ClearTrackList(form.ports);
  form.tree.selected = new_pop;
  ct::PlayButton(form.ports);
  // Both Pop records are gone, so only the header is written. The two misses give one message, and
  // the playlist is still handed over as the second call.
  EXPECT_EQ("#EXTM3U\r\n", ReadBytes(playlist));
  EXPECT_EQ(std::vector<std::string>{"Неверный индекс элемента"}, form.dialogs.messages);
  EXPECT_EQ(2u, form.shell.calls.size());
}

TEST_F(PlayCommandsTest, FieldTreeGroupsPlayTheTracksStoredInTheirDatabase) {
  StartCatalog(four);
  const std::string base = home.path() + "/db";
  form.dialogs.save_answers = {base};
  ct::SaveDatabase(form.ports);
  // A newer catalogue in which the stored positions would name other tracks.
  StartCatalog({{"X", "x0", "/x/0.mp3"},
                {"Y", "y1", "/x/1.mp3"},
                {"Z", "z2", "/x/2.mp3"},
                {"W", "w3", "/x/3.mp3"}});
  ct::BuildBrowseTrees(form.ports);
  // The field trees are loaded from the index file that SaveDatabase wrote under the base name.
  form.dialogs.confirmed_open = base + ".index";
  ct::LoadFieldTrees(form.ports);

  form.tree.selected = GenreTreeNode({"genere", "Rock"});
  ct::EnqueueButton(form.ports);
  // Rock was stored as records 1 and 3. In the current catalogue those are /x/1.mp3 and /x/3.mp3,
  // so the expected paths can only come from the database.
  EXPECT_EQ(Playlist({{"Abba - SOS", "/m/1.mp3"}, {"Doors - Riders", "/m/3.mp3"}}),
            ReadBytes(playlist));
  ExpectOneCall("Enqueue", playlist);

  // The database gone: the reader's message, and nothing handed over.
  std::filesystem::remove(base + ".index");
  try {
    ct::PlayButton(form.ports);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Cannot open file \"" + base + ".index\". No such file or directory",
              std::string(e.what()));
  }
  // The one call is the earlier enqueue.
  EXPECT_EQ(1u, form.shell.calls.size());
}

TEST_F(PlayCommandsTest, ToolBarButtonsWithoutATreeGroupDoNothing) {
  StartCatalog(four);
  ct::BuildBrowseTrees(form.ports);
  form.tree.selected = {};
  ct::PlayButton(form.ports);
  form.tree.selected = form.tree.Roots().at(0);  // "Дерево поиска" carries no data
  ct::EnqueueButton(form.ports);
  // ReadBytes gives no value only when the file cannot be opened; an empty playlist would still
  // count as a value and fail here.
  EXPECT_FALSE(ReadBytes(playlist));
  EXPECT_TRUE(form.shell.calls.empty());
}

TEST_F(PlayCommandsTest, DoubleClickOpensTheRowsOwnFile) {
  StartCatalog(four);
  Fill();
  ct::PlayTrack(form.ports);  // no row selected
  EXPECT_TRUE(form.shell.calls.empty());
  // With two rows selected only the first is opened. The list is unsorted, so row 2 is record 2.
  Select({2, 3});
  ct::PlayTrack(form.ports);
  ExpectOneCall("open", "/m/2.mp3");
  EXPECT_FALSE(ReadBytes(playlist));
}

TEST_F(PlayCommandsTest, AFailedWriteHandsNothingOver) {
  StartCatalog(four);
  ct::BuildBrowseTrees(form.ports);
  Fill();
  Select({1});
  form.tree.selected = GenreTreeNode({"Rock"});
  const std::string missing = home.path() + "/gone";
  // Overrides the fixture's HOME after it was set, so the commands must look HOME up when they
  // run. The inner scope ends first and puts the fixture's value back.
  playback_test::ScopedEnv gone("HOME", missing);
  const std::string want = "Cannot open file \"" + missing + "/PA.m3u\". No such file or directory";
  // The list is not focused, so the tool-bar button runs the tree branch.
  for (auto* command : {&ct::PlaySelectedRows, &ct::EnqueueSelectedRows, &ct::PlayButton}) {
    try {
      command(form.ports);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(want, e.what());
    }
  }
  EXPECT_TRUE(form.shell.calls.empty());
}

// A full disk: the earlier playlist stays as it was, and nothing is handed over.
TEST_F(PlayCommandsTest, AFullDiskLeavesTheEarlierPlaylistAndHandsNothingOver) {
  StartCatalog(four);
  ct::BuildBrowseTrees(form.ports);
  Fill();
  Select({1});
  form.tree.selected = GenreTreeNode({"Rock"});
  const std::string old = Playlist({{"Old - One", "/m/old.mp3"}});
  playback_test::WriteBytes(playlist, old);
  fakes::FileFaults full;
  // Every write fails with ENOSPC, while 0 lets the other file calls through.
  full.on_call = [](const fakes::FileCallInfo& info, int) {
    return info.call == fakes::FileCall::kWrite ? ENOSPC : 0;
  };
  // Shares the form's own fakes and swaps only the file system, so shell calls made through these
  // ports still show up in form.shell.
  ct::FormPorts ports{form.list,   form.tree, form.progress, form.dialogs,   form.shell,
                      form.window, form.work, full,          fakes::TagLib()};
  for (auto* command :
       {&ct::PlaySelectedRows, &ct::EnqueueSelectedRows, &ct::PlayButton, &ct::EnqueueButton}) {
    try {
      command(ports);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ("Cannot write file \"" + playlist + "\". No space left on device",
                std::string(e.what()));
    }
    EXPECT_EQ(old, ReadBytes(playlist));
  }
  EXPECT_TRUE(form.shell.calls.empty());
  // The sole entry is PA.m3u, so no temporary file is left beside it after four failed commands.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(home.path()),
                             std::filesystem::directory_iterator()));
}

}  // namespace
