#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "CT/text.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

struct CliRun {
  int status;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs mp3shelf-cli with `args` (quoted by the caller) and collects what it wrote.
CliRun RunCli(const fakes::TempTree& scratch, const std::string& args) {
  const std::string out = scratch.Path("stdout"), err = scratch.Path("stderr");
  const std::string command =
      std::string("'") + MP3SHELF_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

TEST(ListCliTest, ListsTheScannedTracksOneLineEach) {
  fakes::TempTree tree, scratch;
  tree.Mp3("song.mp3", Id3v1("Title\tTab", ct::Utf8ToCp1251("Кино"), "", "1999", "Note\\", 5, 17));
  tree.Mp3("x98.mp3", Id3v1("\x98", "", "", "", "", 0, 0));
  tree.Mp3("Папка/plain.mp3", std::string(128, 'x'));
  const CliRun run = RunCli(scratch, "list --scan '" + tree.root() + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string r = tree.root();
  EXPECT_EQ(run.out,
            "0\t1\tTitle\\tTab\tКино\tБезымянный\tNote\\\\\tRock\t1999\t5\t" + r + "/song.mp3\n"
            "1\t1\t\xC2\x98\tНеизвестный\tБезымянный\t\tBlues\t-1\t-1\t" + r + "/x98.mp3\n"
            "2\t0\tнет тега\tнет тега\tнет тега\tнет тега\tнет тега\t-1\t-1\t" + r +
                "/Папка/plain.mp3\n");
}

TEST(ListCliTest, AUsageErrorExitsWithTwo) {
  fakes::TempTree scratch;
  for (const char* args : {"", "list", "list --scan", "bogus --scan /tmp", "list --scan a --open b"}) {
    SCOPED_TRACE(args);
    const CliRun run = RunCli(scratch, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("usage:", 0), 0u) << run.err;
  }
}

TEST(ListCliTest, AFileThatCannotBeOpenedExitsWithOneAndSaysWhich) {
  fakes::TempTree tree, scratch;
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Link("b.mp3", "nowhere");
  const CliRun run = RunCli(scratch, "list --scan '" + tree.root() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Cannot open file \"" + tree.Path("b.mp3") + "\". No such file or directory\n");
}

}  // namespace
