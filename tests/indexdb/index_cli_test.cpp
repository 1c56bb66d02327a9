/*
 * Runs the command-line program as a separate process and compares its exit status and printed
 * text with what a database should give. The tests either save a database through the library and
 * let the program read it, or let the program scan, save and reopen. The commands share nothing
 * but the files in the test's temporary directory, so each run must finish before the next one
 * reads its output.
 */
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "db_fixture.h"
#include "fakes/files.h"
#include "fakes/run_cli.h"

namespace dbtest {
namespace {

using fakes::CliRun;

// Standard error is folded into the captured text, so an error or usage message can be checked in
// `out` like ordinary output.
CliRun RunCli(const std::string& args) { return fakes::RunCli(MP3SHELF_CLI, args, "2>&1"); }

// `list` output without its HasTag column, which a database does not store.
std::string WithoutHasTag(const std::string& list) {
  // Each line needs at least two TABs, otherwise substr throws std::out_of_range. The second TAB
  // is kept as the separator: "0\t1\tOne" becomes "0\tOne".
  std::istringstream in(list);
  std::string out, line;
  while (std::getline(in, line)) {
    const size_t first = line.find('\t');
    const size_t second = line.find('\t', first + 1);
    out += line.substr(0, first) + line.substr(second) + '\n';
  }
  return out;
}

class IndexCliTest : public TempDir {};

TEST_F(IndexCliTest, ListAndFieldsOfASavedDatabase) {
  ct::TagList saved = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);

  const CliRun list = RunCli("list --open '" + Path("B.index") + "'");
  EXPECT_EQ(0, list.status);
  // The second column is 0 for both rows because the database holds no HasTag. A backslash in a
  // path is printed doubled.
  EXPECT_EQ(
      "0\t0\tOne\tAbba\tGold\t\tPop\t1992\t1\tD:\\\\a.mp3\n"
      "1\t0\tTwo\tAbba\tLive\trip\tPop\t-1\t-1\tD:\\\\b.mp3\n",
      list.out);

  // The branches close the first root's subtree: the next line, if any, is another root.
  const CliRun fields = RunCli("fields '" + Path("B.index") + "'");
  EXPECT_EQ(0, fields.status);
  const std::string branches =
      "  genere\n    Pop\t0 1\n  album\n    Gold\t0\n    Live\t1\n  artist\n    Abba\t0 1\n";
  const size_t at = fields.out.find(branches);
  ASSERT_NE(std::string::npos, at) << fields.out;
  const size_t after = at + branches.size();
  EXPECT_TRUE(after == fields.out.size() || fields.out[after] != ' ') << fields.out;

  const CliRun missing = RunCli("fields '" + Path("none.index") + "'");
  EXPECT_NE(0, missing.status);
  // The path file, not the index, is named: the base name "none" comes from dropping ".index", and
  // " put" is the first file opened.
  EXPECT_EQ("Cannot open file \"" + Path("none put") + "\". No such file or directory\n",
            missing.out);
}

TEST_F(IndexCliTest, SaveOfAScanListsTheSameTracksWhenOpened) {
  fs::create_directories(Path("music"));
  std::string tag(128, '\0');
  tag.replace(0, 3, "TAG");
  tag.replace(3, 5, "Title");
  tag.replace(33, 4, "Kino");
  tag.replace(93, 4, "1989");
  // An ID3v1 tag is the last 128 bytes of a file and its final byte is the genre; 17 is Rock, the
  // node the playlist case selects below.
  tag[127] = 17;
  WriteBytes(Path("music/a.mp3"), std::string(300, 'x') + tag);
  // Five bytes cannot hold a tag, yet the file must still get a row, which makes the two lines
  // counted below.
  WriteBytes(Path("music/b.mp3"), "short");

  const CliRun save = RunCli("save --scan '" + Path("music") + "' '" + Path("B") + "'");
  EXPECT_EQ(0, save.status) << save.out;
  const CliRun scanned = RunCli("list --scan '" + Path("music") + "'");
  const CliRun opened = RunCli("list --open '" + Path("B.index") + "'");
  EXPECT_EQ(0, opened.status);
  EXPECT_EQ(2u, std::count(opened.out.begin(), opened.out.end(), '\n'));
  EXPECT_EQ(WithoutHasTag(scanned.out), WithoutHasTag(opened.out));

  // The commands that show the browse trees build them from the opened database as from the
  // scan, though the commands that print rows open it without them.
  const struct {
    std::string command, holds;
    bool playlist;
  } kTreeCommands[] = {
      {"tree", "Kino", false},
      {"playlist --node 'Дерево поиска' --node Rock", "a.mp3", true},
  };
  for (const auto& c : kTreeCommands) {
    SCOPED_TRACE(c.command);
    const std::string to = c.playlist ? " '" + Path("out.m3u") + "'" : "";
    const auto shown = [&](const CliRun& run) {
      return c.playlist ? run.out + ReadBytes(Path("out.m3u")) : run.out;
    };
    // Taken as text before the second run, since both runs write the same out.m3u.
    const std::string from_scan = shown(RunCli(c.command + " --scan '" + Path("music") + "'" + to));
    const CliRun open = RunCli(c.command + " --open '" + Path("B.index") + "'" + to);
    EXPECT_EQ(0, open.status) << open.out;
    EXPECT_EQ(from_scan, shown(open));
    EXPECT_NE(std::string::npos, shown(open).find(c.holds)) << shown(open);
  }

  // An empty base name is a usage error, and nothing is written.
  const CliRun empty = RunCli("save --scan '" + Path("music") + "' ''");
  // The status is the raw wait status, so the exit code has to be extracted before it is compared
  // with 2.
  EXPECT_TRUE(WIFEXITED(empty.status) && WEXITSTATUS(empty.status) == 2) << empty.status;
  EXPECT_EQ(0u, empty.out.rfind("usage:", 0)) << empty.out;
}

}  // namespace
}  // namespace dbtest
