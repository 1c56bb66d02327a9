/*
 * Checks the command line's playlist writer, which takes either the whole catalogue or the tracks
 * of one tree node named by its path of texts. The records come from the global catalogue that
 * SetUp starts, and the output is compared byte for byte. A path that yields no tracks must throw
 * and leave no file.
 */
#include <gtest/gtest.h>

#include "CT/error.h"
#include "cli/commands.h"
#include "fakes/global_state.h"
#include "playback/playback_fixture.h"

namespace {

using playback_test::Playlist;
using playback_test::ReadBytes;
using playback_test::StartCatalog;

class PlaylistCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    StartCatalog({{"Cher", "Believe", "/m/0.mp3", "Поп"},
                  {"Abba", "SOS", "/m/1.mp3", "Rock"},
                  {"Blur", "Song 2", "/m/2.mp3", "Поп"}});
  }
  playback_test::TempDir dir;
  const std::string out = dir.path() + "/out.m3u";
  mp3shelf::Cli cli;
};

TEST_F(PlaylistCliTest, WithoutNodesEveryRecordInListOrder) {
  cli.WritePlaylist({}, out);
  EXPECT_EQ(Playlist({{"Cher - Believe", "/m/0.mp3"},
                      {"Abba - SOS", "/m/1.mp3"},
                      {"Blur - Song 2", "/m/2.mp3"}}),
            ReadBytes(out));
  // An empty catalogue is no error: the second write replaces the three entries with the header
  // alone.
  StartCatalog({});
  cli.WritePlaylist({}, out);
  EXPECT_EQ("#EXTM3U\r\n", ReadBytes(out));
}

TEST_F(PlaylistCliTest, NodesAreFollowedByTheirTextsInUtf8) {
  cli.WritePlaylist({"Дерево поиска", "Поп"}, out);
  EXPECT_EQ(Playlist({{"Cher - Believe", "/m/0.mp3"}, {"Blur - Song 2", "/m/2.mp3"}}),
            ReadBytes(out));
  // One text deeper narrows the genre to a single artist.
  cli.WritePlaylist({"Дерево поиска", "Rock", "Abba"}, out);
  EXPECT_EQ(Playlist({{"Abba - SOS", "/m/1.mp3"}}), ReadBytes(out));
}

TEST_F(PlaylistCliTest, APathThatMatchesNoNodeIsAnError) {
  // The third node exists but holds no tracks itself, so its message differs from that of an
  // unknown path.
  const struct {
    std::vector<std::string> nodes;
    const char* want;
  } kCases[] = {
      {{"Дерево поиска", "Jazz"}, "Узел дерева не найден: \"Дерево поиска\" \"Jazz\""},
      {{"Rock"}, "Узел дерева не найден: \"Rock\""},
      {{"Сборники"}, "У узла дерева нет своих дорожек: \"Сборники\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    try {
      cli.WritePlaylist(c.nodes, out);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, std::string(e.what()));
    }
    // Checked after each case, since all share one output path.
    EXPECT_FALSE(ReadBytes(out));
  }
}

}  // namespace
