#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// Runs mp3shelf-cli with `args` (quoted by the caller), after the shell assignments `env` when
// given, and collects what it wrote.
CliRun RunCli(const fakes::TempTree& scratch, const std::string& args,
              const std::string& env = "") {
  const std::string out = scratch.Path("stdout"), err = scratch.Path("stderr");
  const std::string command =
      env + " '" + MP3SHELF_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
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

TEST(ListCliTest, AParallelScanListsByteForByteWhatTheOneThreadScanLists) {
  fakes::TempTree tree, scratch;
  // Names whose listing order (letters compared regardless of case) is not their byte order,
  // sub-folders two deep, and more files than a pool reads ahead.
  for (const char* name : {"b2.mp3", "B.mp3", "a.mp3", "_.MP3", "Z/z.mp3", "Z/Y/y.mp3"}) {
    tree.Mp3(name, Id3v1(name, "Artist"));
  }
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < 60; ++i) {
      const std::string n = std::to_string(f) + "/" + std::to_string(i);
      tree.Mp3("sub" + n + (i % 2 == 0 ? ".mp3" : ".Mp3"), Id3v1("T" + n, "A" + n));
    }
  }
  tree.Mp3("sub3/nohead.mp3", std::string(128, 'x'));
  tree.File("sub3/short.mp3", "tiny");
  tree.Link("sub3/4x.mp3", "nowhere");  // in the middle of the walk, before many more files

  const std::string args = "list --scan '" + tree.root() + "'";
  auto compare = [&](const CliRun& one) {
    for (const char* threads : {"2", "8", "64", "0"}) {
      SCOPED_TRACE(threads);
      const CliRun many = RunCli(scratch, args, std::string("MP3SHELF_SCAN_THREADS=") + threads);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.out, one.out);
      EXPECT_EQ(many.err, one.err);
    }
    const CliRun unset = RunCli(scratch, args, "env -u MP3SHELF_SCAN_THREADS");
    EXPECT_EQ(unset.out, one.out);
    EXPECT_EQ(unset.err, one.err);
  };

  const CliRun failing = RunCli(scratch, args, "MP3SHELF_SCAN_THREADS=1");
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err,
            "Cannot open file \"" + tree.Path("sub3/4x.mp3") + "\". No such file or directory\n");
  compare(failing);

  std::filesystem::remove(tree.Path("sub3/4x.mp3"));
  const CliRun whole = RunCli(scratch, args, "MP3SHELF_SCAN_THREADS=1");
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 6 + 6 * 60 + 2);
  const size_t a = whole.out.find("/a.mp3\n"), b = whole.out.find("/B.mp3\n"),
               b2 = whole.out.find("/b2.mp3\n");
  EXPECT_LT(a, b);
  EXPECT_LT(b, b2);
  compare(whole);
}

TEST(ListCliTest, AThreadCountThatIsNoNumberIsAUsageError) {
  fakes::TempTree scratch;
  for (const char* value : {"x", "-1", "4x", "99999999999"}) {
    SCOPED_TRACE(value);
    const CliRun run =
        RunCli(scratch, "list --scan /tmp", std::string("MP3SHELF_SCAN_THREADS=") + value);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("usage:", 0), 0u) << run.err;
  }
}

}  // namespace
