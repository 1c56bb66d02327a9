#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CT/text.h"
#include "cli/commands.h"
#include "cli/text_adapters.h"
#include "fakes/global_state.h"
#include "fakes/id3v2_writer.h"
#include "scan/strange_tree.h"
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
  EXPECT_EQ(run.out, "0\t1\tTitle\\tTab\tКино\tБезымянный\tNote\\\\\tRock\t1999\t5\t" + r +
                         "/song.mp3\n"
                         "1\t1\t\\u0098\tНеизвестный\tБезымянный\t\tBlues\t-1\t-1\t" +
                         r +
                         "/x98.mp3\n"
                         "2\t0\tнет тега\tнет тега\tнет тега\tнет тега\tнет тега\t-1\t-1\t" +
                         r + "/Папка/plain.mp3\n");
}

TEST(ListCliTest, AUsageErrorExitsWithTwo) {
  fakes::TempTree scratch, music, out;
  music.Mp3("a.mp3", Id3v1("A", "Band"));
  const std::string m = "'" + music.root() + "' ", d = "'" + out.root() + "/";
  // A file argument with no name after its folder is no name either: a save would make files
  // named by the suffixes alone (" put", ".index", "..lock"), and an open look for them.
  for (const std::string& args : std::vector<std::string>{
           std::string(), std::string("list"), std::string("list --scan"),
           std::string("bogus --scan /tmp"), std::string("list --scan a --open b"),
           "save --scan " + m + "''", "save --scan " + m + d + "'", "fields ''",
           "fields " + d + "'", "list --open " + d + "'", "tree --open ''",
           "playlist --scan " + m + "''", "playlist --scan " + m + d + "'"}) {
    SCOPED_TRACE(args);
    const CliRun run = RunCli(scratch, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("usage:", 0), 0u) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(out.root()));
  }
}

TEST(ListCliTest, HelpPrintsTheUsageAndSucceeds) {
  fakes::TempTree scratch;
  for (const char* args : {"--help", "-h"}) {
    SCOPED_TRACE(args);
    const CliRun run = RunCli(scratch, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage:", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(ListCliTest, FilesThatCannotBeOpenedArePrintedThenToldOfWithExitOne) {
  fakes::TempTree tree, scratch;
  tree.Mp3("a.mp3", Id3v1("A", "Band", "Disc", "", "", 0, 17));
  tree.Link("b.mp3", "nowhere");
  tree.Mp3("c.mp3", Id3v1("C", "Band", "Disc", "", "", 0, 17));
  const std::string r = tree.root();
  const std::string failure =
      "Cannot open file \"" + tree.Path("b.mp3") + "\". No such file or directory\n";

  const CliRun list = RunCli(scratch, "list --scan '" + r + "'");
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, "0\t1\tA\tBand\tDisc\t\tRock\t-1\t-1\t" + r +
                          "/a.mp3\n"
                          "1\t0\tнет тега\tнет тега\tнет тега\tнет тега\tнет тега\t-1\t-1\t" +
                          r +
                          "/b.mp3\n"
                          "2\t1\tC\tBand\tDisc\t\tRock\t-1\t-1\t" +
                          r + "/c.mp3\n");
  EXPECT_EQ(list.err, failure);

  const CliRun tree_run = RunCli(scratch, "tree --scan '" + r + "'");
  EXPECT_EQ(tree_run.status, 1);
  EXPECT_NE(tree_run.out.find("Rock"), std::string::npos) << tree_run.out;
  EXPECT_NE(tree_run.out.find("нет тега"), std::string::npos) << tree_run.out;
  EXPECT_EQ(tree_run.err, failure);

  const std::string m3u = scratch.Path("all.m3u");
  const CliRun playlist = RunCli(scratch, "playlist --scan '" + r + "' '" + m3u + "'");
  EXPECT_EQ(playlist.status, 1);
  EXPECT_EQ(playlist.err, failure);
  const std::string written = Slurp(m3u);
  for (const char* name : {"/a.mp3", "/b.mp3", "/c.mp3"}) {
    EXPECT_NE(written.find(r + name), std::string::npos) << written;
  }

  // A database of a folder that was not read whole is not made at all.
  const std::string base = scratch.Path("db");
  const CliRun save = RunCli(scratch, "save --scan '" + r + "' '" + base + "'");
  EXPECT_EQ(save.status, 1);
  EXPECT_EQ(save.err, failure);
  EXPECT_FALSE(std::filesystem::exists(base + ".index"));
  EXPECT_FALSE(std::filesystem::exists(base + " put"));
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
  tree.Link("sub1/4x.mp3", "nowhere");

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
  EXPECT_EQ(failing.err, "Cannot open file \"" + tree.Path("sub3/4x.mp3") +
                             "\". No such file or directory. 1 more file could not be opened or "
                             "read.\n");
  EXPECT_EQ(std::count(failing.out.begin(), failing.out.end(), '\n'), 6 + 6 * 60 + 4);
  compare(failing);

  std::filesystem::remove(tree.Path("sub3/4x.mp3"));
  std::filesystem::remove(tree.Path("sub1/4x.mp3"));
  const CliRun whole = RunCli(scratch, args, "MP3SHELF_SCAN_THREADS=1");
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 6 + 6 * 60 + 2);
  const size_t a = whole.out.find("/a.mp3\n"), b = whole.out.find("/B.mp3\n"),
               b2 = whole.out.find("/b2.mp3\n");
  EXPECT_LT(a, b);
  EXPECT_LT(b, b2);
  compare(whole);
}

TEST(ListCliTest, CodePageShowsOneID3v1TagPerPage) {
  fakes::TempTree tree, scratch;
  // The same texts in the bytes of each page; each file is listed as it reads in every page.
  tree.Mp3("1.mp3", Id3v1("Beyonc\xE9", "\xCA\xE8\xED\xEE"));  // Windows-1251 Kino
  tree.Mp3("2.mp3", Id3v1("Beyonc\xE9", "\xEB\xC9\xCE\xCF"));  // KOI8-R Kino
  tree.Mp3("3.mp3", Id3v1("Beyonc\xC3\xA9", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"));  // UTF-8
  // 9B, which Latin-1 reads as the C1 control that starts a terminal command, and the five bytes
  // that Windows-1252 leaves undefined, which it reads as C1 controls too: those are printed as
  // \u00HH, never as they are.
  tree.Mp3("4.mp3", Id3v1("\x9B", "\x81\x8D\x8F\x90\x9D"));
  const struct {
    const char* option;
    const char* want[4];  // the title and the artist of each file
  } kPages[] = {
      {"", {"Beyoncй\tКино", "Beyoncй\tлЙОП", "BeyoncГ©\tРљРёРЅРѕ", "›\tЃЌЏђќ"}},
      {"--codepage cp1251", {"Beyoncй\tКино", "Beyoncй\tлЙОП", "BeyoncГ©\tРљРёРЅРѕ", "›\tЃЌЏђќ"}},
      {"--codepage koi8-r",
       {"BeyoncИ\tйХМН", "BeyoncИ\tКино", "Beyoncц╘\tп\u00A0п╦п╫п╬", "⌡\t│█▐░²"}},
      {"--codepage cp1252",
       {"Beyoncé\tÊèíî", "Beyoncé\tëÉÎÏ", "BeyoncÃ©\tÐšÐ¸Ð½Ð¾",
        "›\t\\u0081\\u008d\\u008f\\u0090\\u009d"}},
      {"--codepage latin1",
       {"Beyoncé\tÊèíî", "Beyoncé\tëÉÎÏ", "BeyoncÃ©\tÐ\\u009aÐ¸Ð½Ð¾",
        "\\u009b\t\\u0081\\u008d\\u008f\\u0090\\u009d"}},
      {"--codepage utf-8",
       {"Beyonc\uFFFD\t\uFFFD\uFFFD\uFFFD\uFFFD", "Beyonc\uFFFD\t\uFFFD\uFFFD\uFFFD\uFFFD",
        "Beyoncé\tКино", "\uFFFD\t\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"}},
  };
  const std::string r = tree.root();
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.option);
    const CliRun run = RunCli(scratch, std::string("list ") + c.option + " --scan '" + r + "'");
    EXPECT_EQ(run.status, 0);
    std::string want;
    for (int i = 0; i < 4; ++i) {
      want += std::to_string(i) + "\t1\t" + c.want[i] + "\tБезымянный\t\tBlues\t-1\t-1\t" + r +
              "/" + std::to_string(i + 1) + ".mp3\n";
    }
    EXPECT_EQ(run.out, want);
  }
}

TEST(ListCliTest, Id3v2OptionReadsFilesWithoutAnID3v1Tag) {
  fakes::TempTree tree, scratch;
  tree.File("a.mp3", fakes::Id3v2File(fakes::Id3v2Tag(3, {{"TIT2", fakes::Utf16Text(u"Кино")},
                                                          {"TPE1", fakes::Utf8Text("Ёлка")},
                                                          {"TRCK", fakes::Latin1Text("3/12")},
                                                          {"TCON", fakes::Latin1Text("(17)")},
                                                          {"TYER", fakes::Latin1Text("1988")}})));
  tree.Mp3("b.mp3", Id3v1("One", "Abba"));
  const std::string r = tree.root();
  const std::string v1 = "1\t1\tOne\tAbba\tБезымянный\t\tBlues\t-1\t-1\t" + r + "/b.mp3\n";
  const struct {
    const char* options;
    std::string want;
  } kCases[] = {
      {"",
       "0\t0\tнет тега\tнет тега\tнет тега\tнет тега\tнет тега\t-1\t-1\t" + r + "/a.mp3\n" + v1},
      {"--id3v2", "0\t1\tКино\tЁлка\tБезымянный\t\tRock\t1988\t3\t" + r + "/a.mp3\n" + v1},
      {"--id3v2 --codepage latin1",
       "0\t1\t????\t????\tБезымянный\t\tRock\t1988\t3\t" + r + "/a.mp3\n" + v1},
      {"--codepage utf-8 --id3v2",
       "0\t1\tКино\tЁлка\tБезымянный\t\tRock\t1988\t3\t" + r + "/a.mp3\n" + v1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    for (const char* threads : {"1", "4"}) {
      const CliRun run = RunCli(scratch, std::string("list ") + c.options + " --scan '" + r + "'",
                                std::string("MP3SHELF_SCAN_THREADS=") + threads);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, c.want);
    }
  }
  // The tree sorts and prints in the page too, and a saved database keeps the page's bytes.
  const CliRun tree_run = RunCli(scratch, "tree --id3v2 --codepage utf-8 --scan '" + r + "'");
  EXPECT_NE(tree_run.out.find("\n  Rock\t0\n    Ёлка\t0\n"), std::string::npos) << tree_run.out;
  const std::string base = scratch.Path("db");
  EXPECT_EQ(
      RunCli(scratch, "save --id3v2 --codepage utf-8 --scan '" + r + "' '" + base + "'").status, 0);
  EXPECT_NE(Slurp(base + " name").find("\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"), std::string::npos);
  const CliRun reopened = RunCli(scratch, "list --codepage utf-8 --open '" + base + ".index'");
  EXPECT_NE(reopened.out.find("\tКино\t"), std::string::npos) << reopened.out;
  // A playlist's EXTINF line is UTF-8 whatever the page.
  const std::string m3u = scratch.Path("pa.m3u");
  EXPECT_EQ(
      RunCli(scratch, "playlist --id3v2 --codepage koi8-r --scan '" + r + "' '" + m3u + "'").status,
      0);
  EXPECT_EQ(Slurp(m3u), "#EXTM3U\r\n#EXTINF:0,Ёлка - Кино\r\n" + r +
                            "/a.mp3\r\n#EXTINF:0,Abba - One\r\n" + r + "/b.mp3\r\n");
}

TEST(ListCliTest, BadTagOptionsAreUsageErrors) {
  fakes::TempTree scratch;
  for (const char* args : {"list --codepage --scan /tmp", "list --codepage cp866 --scan /tmp",
                           "list --codepage CP1251 --scan /tmp", "list --id3v2 --id3v2 --scan /tmp",
                           "list --codepage utf-8 --codepage cp1251 --scan /tmp"}) {
    SCOPED_TRACE(args);
    const CliRun run = RunCli(scratch, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("usage:", 0), 0u) << run.err;
  }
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

// Every file of the strange tree gets its line, and no byte of the output can drive a terminal:
// the only control bytes left are the TABs and line ends of the format.
TEST(ListCliTest, StrangeNamesAndFilesGiveOneEscapedLineEach) {
  fakes::TempTree tree, scratch;
  const fakes::StrangeTree strange(tree);
  const std::string args = "list --scan '" + tree.root() + "'";
  const CliRun one = RunCli(scratch, args, "MP3SHELF_SCAN_THREADS=1");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(static_cast<size_t>(std::count(one.out.begin(), one.out.end(), '\n')),
            strange.files().size());
  for (char c : one.out) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || c == '\t' || c == '\n') << int{byte};
  }
  const std::string r = tree.root();
  for (const std::string& line : {
           std::string("\tesc \\x1b[2J\tArtist\t"),  // the title
           "\t" + r + "/esc\\x1b[31m.mp3\n",
           "\t" + r + "/del\\x7f\\x01.mp3\n",
           "\t" + r + "/new\\nline.mp3\n",
           "\t" + r + "/tab\\there.mp3\n",
           "\t" + r + "/back\\\\slash.mp3\n",
           "\t" + r + "/bad \xFF\xFE utf8.mp3\n",  // other bytes as they are
           "\t" + r + "/-leading dash.mp3\n",
       }) {
    EXPECT_NE(std::string::npos, one.out.find(line)) << line;
  }
  const CliRun many = RunCli(scratch, args, "MP3SHELF_SCAN_THREADS=16");
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(many.out, one.out);
}

TEST(ListCliTest, AFolderThatIsMissingOrNoFolderIsAnError) {
  fakes::TempTree tree, scratch;
  tree.File("file", "x");
  const std::string missing = tree.Path("missing"), file = tree.Path("file");
  const struct {
    std::string args, err;
  } kCases[] = {
      {"list --scan '" + missing + "'",
       "Cannot open folder \"" + missing + "\". No such file or directory\n"},
      {"tree --scan '" + file + "'", "Cannot open folder \"" + file + "\". Not a directory\n"},
      {"save --scan '" + missing + "' '" + tree.Path("B") + "'",
       "Cannot open folder \"" + missing + "\". No such file or directory\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const CliRun run = RunCli(scratch, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(tree.Path("B.index")));
}

// A scan that could not list the chosen folder saves nothing over a good database: here the
// folder is on the kernel's own file system (as a disk error would give, which the scan's tests
// inject), or missing. Every file of the database stays as it was, byte for byte.
TEST(ListCliTest, ASaveOfAFolderThatCannotBeListedLeavesTheDatabaseAsItWas) {
  fakes::TempTree tree, scratch, db;
  tree.Mp3("a.mp3", Id3v1("A", "Artist", "Album"));
  tree.Mp3("Sub/b.mp3", Id3v1("B", "Artist", "Album"));
  const std::string base = db.Path("B");
  ASSERT_EQ(RunCli(scratch, "save --scan '" + tree.root() + "' '" + base + "'").status, 0);
  auto files = [&db] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(db.root())) {
      out[e.path().filename().string()] = Slurp(e.path().string());
    }
    return out;
  };
  const std::map<std::string, std::string> before = files();
  ASSERT_GE(before.size(), 7u);
  std::vector<std::pair<std::string, std::string>> kCases = {
      {tree.Path("missing"),
       "Cannot open folder \"" + tree.Path("missing") + "\". No such file or directory\n"}};
  struct stat st;
  if (stat("/proc/self", &st) == 0) {
    kCases.push_back(
        {"/proc", "Cannot open folder \"/proc\". A file system of the kernel, holding no files\n"});
  }
  for (const auto& [folder, err] : kCases) {
    SCOPED_TRACE(folder);
    for (const char* command : {"save --scan", "list --scan"}) {
      const std::string target = std::string(command) == "save --scan" ? " '" + base + "'" : "";
      const CliRun run = RunCli(scratch, std::string(command) + " '" + folder + "'" + target);
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_EQ(run.out, "") << command;
      EXPECT_EQ(run.err, err) << command;
    }
  }
  EXPECT_TRUE(files() == before);
}

// The first byte of `text` that could drive a terminal: a control byte other than the TAB and
// the line end of the format, DEL, or the start of a C1 control in UTF-8 (C2 80 to C2 9F); npos
// when there is none.
size_t RawControlByte(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && text[i] != '\t' && text[i] != '\n') || byte == 0x7F) return i;
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return i;
  }
  return std::string::npos;
}

// Every output of the tool, on either stream, with names and tag texts that hold ESC starting a
// terminal sequence, another C0 byte, DEL and a TAB: each command's lines, and each message
// that names a folder, a file, a database or a tree node. Neither stream holds a byte that
// could drive a terminal, and the name or the text shows in its escaped form.
TEST(CliOutputTest, NoOutputLetsAControlByteThrough) {
  // The names end in U+0098 in UTF-8, the tag texts in the Windows-1251 byte that reads so.
  const std::string raw = "e\x1b[1m\x01\x7f\t\xC2\x98", raw_tag = "e\x1b[1m\x01\x7f\t\x98";
  const std::string esc = "e\\x1b[1m\\x01\\x7f\\t\\u0098";
  fakes::TempTree tree, scratch;
  const std::string tag =
      Id3v1(raw_tag, "Ar" + raw_tag, "Al" + raw_tag, "1999", "C" + raw_tag, 5, 17);
  tree.Mp3("d" + raw + "/a" + raw + ".mp3", tag);
  tree.Mp3("b" + raw + "/a.mp3", tag);
  tree.Link("b" + raw + "/l" + raw + ".mp3", "nowhere");
  const auto q = [](const std::string& path) { return "'" + path + "'"; };
  const std::string good = q(tree.Path("d" + raw)), bad = q(tree.Path("b" + raw));
  const std::string db = q(scratch.Path("db" + raw) + ".index");
  ASSERT_EQ(RunCli(scratch, "save --scan " + good + " " + q(scratch.Path("db" + raw))).status, 0);

  const std::string r = tree.root(), s = scratch.root();
  const std::string texts = "\t" + esc + "\tAr" + esc + "\tAl" + esc + "\tC" + esc + "\tRock\t";
  const std::string path = r + "/d" + esc + "/a" + esc + ".mp3\n";
  const std::string branch = "    Ar" + esc + "\t0\n      Al" + esc + "\t0\n";
  const std::string unread =
      "Cannot open file \"" + r + "/b" + esc + "/l" + esc + ".mp3\". No such file or directory\n";
  const std::string no_db =
      "Cannot open file \"" + s + "/none" + esc + " put\". No such file or directory\n";
  const struct {
    const char* name;
    std::string args;
    int status;
    bool on_err;  // where `want` shows: standard error, else standard output
    std::string want;
  } kOutputs[] = {
      {"list of a scan", "list --scan " + good, 0, false, "0\t1" + texts + "1999\t5\t" + path},
      {"list of a database", "list --open " + db, 0, false, "0\t0" + texts + "1999\t5\t" + path},
      {"tree of a scan", "tree --scan " + good, 0, false, branch},
      {"tree of a database", "tree --open " + db, 0, false, branch},
      {"fields of a database", "fields " + db, 0, false, "  artist\n    Ar" + esc + "\t0\n"},
      {"a folder that is missing", "list --scan " + q(r + "/none" + raw), 1, true,
       "Cannot open folder \"" + r + "/none" + esc + "\". No such file or directory\n"},
      {"a file a listing scan could not open", "list --scan " + bad, 1, true, unread},
      {"a file a saving scan could not open", "save --scan " + bad + " " + q(s + "/other"), 1, true,
       unread},
      {"a database that is missing", "list --open " + q(s + "/none" + raw + ".index"), 1, true,
       no_db},
      {"fields of a database that is missing", "fields " + q(s + "/none" + raw + ".index"), 1, true,
       no_db},
      {"a database that cannot be saved",
       "save --scan " + good + " " + q(s + "/none" + raw + "/db"), 1, true,
       "Range check error: \"" + s + "/none" + esc + "/db.index\". No such file or directory\n"},
      {"a playlist that cannot be written",
       "playlist --scan " + good + " " + q(s + "/none" + raw + "/pa.m3u"), 1, true,
       "Cannot open file \"" + s + "/none" + esc + "/pa.m3u\". No such file or directory\n"},
      {"a tree node that is missing",
       "playlist --scan " + good + " --node 'Дерево поиска' --node " + q("n" + raw) + " " +
           q(s + "/pa.m3u"),
       1, true, "Узел дерева не найден: \"Дерево поиска\" \"n" + esc + "\"\n"},
  };
  for (const auto& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli(scratch, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(RawControlByte(run.out), std::string::npos) << run.out;
    EXPECT_EQ(RawControlByte(run.err), std::string::npos) << run.err;
    const std::string& shown = c.on_err ? run.err : run.out;
    EXPECT_NE(shown.find(c.want), std::string::npos) << shown;
  }
}

// What the commands show through the dialogs goes to standard error escaped as well. The tool's
// own messages there are fixed texts, so the adapter is handed one that holds control bytes.
TEST(CliOutputTest, AShownMessageIsEscapedToo) {
  std::ostringstream err;
  std::streambuf* const before = std::cerr.rdbuf(err.rdbuf());
  // The C1 range's ends and U+009B; U+00A0 just past it, and a C2 without a second byte, are
  // no controls.
  mp3shelf::PresetDialogs().ShowMessage(
      "e\x1b[1m\x01\x7f\t\xC2\x9B[2J\xC2\x80\xC2\x9F\xC2\xA0\xC2\x7f\xC2");
  std::cerr.rdbuf(before);
  EXPECT_EQ(err.str(), "e\\x1b[1m\\x01\\x7f\\t\\u009b[2J\\u0080\\u009f\xC2\xA0\xC2\\x7f\xC2\n");
}

// The escaper passes plain bytes over several at a time: each byte that it must write otherwise,
// and a plain one beside them, at each place of a longer text, goes out as the one rule says.
TEST(CliOutputTest, EachByteIsEscapedAtEachPlaceOfALongText) {
  const struct {
    char byte;
    const char* shown;
  } kCases[] = {
      {'\\', "\\\\"},  {'\t', "\\t"},     {'\r', "\\r"},     {'\n', "\\n"},
      {'\0', "\\x00"}, {'\x1b', "\\x1b"}, {'\x1f', "\\x1f"}, {'\x7f', "\\x7f"},
      {' ', " "},      {'~', "~"},        {'\xD0', "\xD0"},  {'\xFF', "\xFF"},
  };
  for (const auto& c : kCases) {
    for (size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(testing::Message() << int{static_cast<unsigned char>(c.byte)} << " at " << at);
      std::string text(20, 'a');
      text[at] = c.byte;
      EXPECT_EQ(mp3shelf::Escape(text), std::string(at, 'a') + c.shown + std::string(19 - at, 'a'));
    }
  }
}

// A text wholly of the bytes that come out longest (a control byte as four, a C1 pair as six) is
// written whole: the room made for it is enough.
TEST(CliOutputTest, ATextOfOnlyEscapedBytesComesOutWhole) {
  std::string controls, shown;
  for (int i = 0; i < 3000; ++i) {
    controls += '\x01';
    shown += "\\x01";
  }
  EXPECT_EQ(mp3shelf::Escape(controls), shown);
  std::string c1, c1_shown;
  for (int i = 0; i < 3000; ++i) {
    c1 += "\xC2\x9B";
    c1_shown += "\\u009b";
  }
  EXPECT_EQ(mp3shelf::Escape(c1), c1_shown);
}

// A row takes a text that the row before showed in the same column only when it is the same
// bytes: not a text that merely starts where that one started, nor one of the same length.
TEST(CliOutputTest, RowsShowTheirOwnTextsWhereTheirTextsShareAStartOrALength) {
  fakes::ResetGlobals();
  ct::InitTagList(ct::Catalog);
  const std::string cyrillic = ct::Utf8ToCp1251("Кино");
  for (int i = 0; i < 5; ++i) {
    ct::AppendFields(ct::Catalog, "/m/" + std::to_string(i), "T", "Abba", cyrillic, "", "Pop", -1,
                     -1);
  }
  const std::string shared = "Rock n Roll" + ct::Utf8ToCp1251(" Ёлки");
  std::vector<ct::TagRecord*> r;
  for (ct::TagRecord* p = ct::Catalog.First; p->Next != nullptr; p = p->Next) r.push_back(p);
  const std::string_view all = shared;
  r[0]->Genre = all.substr(0, 4);   // "Rock"
  r[1]->Genre = all;                // the same start, longer
  r[2]->Genre = all.substr(7, 4);   // "Roll": the same length, elsewhere
  r[3]->Genre = all.substr(7, 4);   // the very same text again
  r[3]->Artist = all.substr(12);    // Windows-1251 after ASCII of other bytes
  r[4]->Artist = all.substr(0, 6);  // then ASCII again
  r[4]->Comment = all.substr(0, 1);
  std::ostringstream out;
  mp3shelf::Cli().PrintCatalog(out);
  const std::string rest = "\t-1\t-1\t/m/";
  EXPECT_EQ(out.str(), "0\t0\tT\tAbba\tКино\t\tRock" + rest + "0\n" +
                           "1\t0\tT\tAbba\tКино\t\tRock n Roll Ёлки" + rest + "1\n" +
                           "2\t0\tT\tAbba\tКино\t\tRoll" + rest + "2\n" +
                           "3\t0\tT\tЁлки\tКино\t\tRoll" + rest + "3\n" +
                           "4\t0\tT\tRock n\tКино\tR\tPop" + rest + "4\n");
  fakes::ResetGlobals();
}

// A reader that takes the first 100 bytes and quits: the rest of the output meets a broken
// pipe, which is a write error with its message, not a death by SIGPIPE.
TEST(ListCliTest, AReaderThatQuitsEarlyGivesAWriteError) {
  fakes::TempTree tree, scratch;
  for (int i = 0; i < 800; ++i) {  // far more than a pipe holds
    tree.Mp3("f" + std::to_string(i) + ".mp3", Id3v1("Title " + std::to_string(i), "Artist"));
  }
  const std::string status = scratch.Path("status"), err = scratch.Path("err");
  const std::string command = "( '" + std::string(MP3SHELF_CLI) + "' list --scan '" + tree.root() +
                              "' 2>'" + err + "'; echo $? >'" + status +
                              "' ) | head -c 100 >/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ("1\n", Slurp(status));
  EXPECT_EQ("Cannot write standard output\n", Slurp(err));
}

// OUTFILE is a FIFO with a reader, or a device: refused at once, nothing written to either.
TEST(ListCliTest, APlaylistIsWrittenOnlyToARegularFile) {
  fakes::TempTree tree, scratch;
  tree.Mp3("a.mp3", Id3v1("A", "Artist"));
  const std::string fifo = scratch.Path("fifo.m3u");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const std::string& out : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(out);
    const CliRun run = RunCli(scratch, "playlist --scan '" + tree.root() + "' '" + out + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot open file \"" + out + "\". Not a regular file\n");
  }
  char byte;
  EXPECT_EQ(0, read(reader, &byte, 1));
  close(reader);
}

}  // namespace

// A relative FOLDER gives relative paths, which a player would read from the playlist's folder:
// the playlist holds them whole, from the working folder, in the form the writer gives each.
TEST(ListCliTest, APlaylistOfARelativeFolderHoldsWholePaths) {
  fakes::TempTree tree, scratch;
  tree.Mp3("music/a.mp3", Id3v1("A", "Artist"));
  tree.Mp3("music/b #2.mp3", Id3v1("B", "Artist"));
  tree.Folder("lists");
  const CliRun run =
      RunCli(scratch, "playlist --scan music lists/pa.m3u", "cd '" + tree.root() + "' &&");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string r = tree.root();
  std::string uri = "file://";
  for (char c : r) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_EQ(Slurp(tree.Path("lists/pa.m3u")), "#EXTM3U\r\n#EXTINF:0,Artist - A\r\n" + r +
                                                  "/music/a.mp3\r\n#EXTINF:0,Artist - B\r\n" + uri +
                                                  "/music/b%20%232.mp3\r\n");
}
