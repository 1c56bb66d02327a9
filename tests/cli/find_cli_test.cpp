/*
 * Runs the command-line program as a process of its own over temporary folders of tagged files,
 * and checks `find` and `playlist --find` by exit status, output and error text. Most expected
 * output is not written out here: it is picked from what `list` or a playlist without a query
 * gives for the same source, so a change of line format that both share leaves these tests
 * passing. Music supplies the tracks, and a separate scratch tree takes the files written, so that
 * they do not land among the scanned ones.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CT/text.h"
#include "fakes/id3v2_writer.h"
#include "fakes/run_cli.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

// Reads the bytes as they stand; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CliResult {
  int status;
  std::string out, err;
};

CliResult Cli(const fakes::TempTree& scratch, const std::string& args) {
  // Each run writes over the same file, so err holds the text of the latest run only.
  const std::string err = scratch.Path("stderr");
  const fakes::CliRun run = fakes::RunCli(MP3SHELF_CLI, args, "2>'" + err + "'");
  // A process that did not exit normally has no exit status and gets -1, which equals neither of
  // the expected values, 0 and 2.
  return {WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, run.out, Slurp(err)};
}

// Puts back the newline that getline removes, so that lines can be joined again and compared with
// raw output. "a\nb\n" gives two lines, with no empty third.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// A folder of four tracks, tagged in `page`: Кино, Жуки, Björk (where the page holds "ö") and
// one without a tag.
struct Music {
  explicit Music(ct::CodePage page) {
    // The same texts become different bytes in each page; a character the page lacks is stored as
    // "?", so "Björk" is "Bj?rk" in Windows-1251.
    auto in = [page](const char* utf8) { return ct::Utf8ToTagText(utf8, page); };
    tree.Mp3("a/Кино.mp3", Id3v1(in("Группа крови"), in("Кино"), "", "1988", "", 1, 17));
    tree.Mp3("b/Жуки.mp3", Id3v1(in("Батарейка"), in("Жуки"), "", "1998", in("хит"), 2, 13));
    tree.Mp3("c/joga.mp3", Id3v1(in("Jóga"), in("Björk"), "Homogenic", "1997", "", 3, 52));
    // As long as an ID3v1 tag, 128 bytes, but without the "TAG" mark at its start.
    tree.Mp3("d/broken.mp3", std::string(128, 'x'));
  }
  fakes::TempTree tree;
};

TEST(FindCliTest, PrintsTheMatchingRecordsAsListPrintsThem) {
  const struct {
    const char* codepage;
    ct::CodePage page;
  } kPages[] = {{"", ct::CodePage::kCp1251},
                {"--codepage koi8-r", ct::CodePage::kKoi8r},
                {"--codepage utf-8", ct::CodePage::kUtf8}};
  for (const auto& p : kPages) {
    SCOPED_TRACE(p.codepage);
    Music music(p.page);
    fakes::TempTree scratch;
    const std::string source = std::string(p.codepage) + " --scan '" + music.tree.root() + "'";
    const CliResult list = Cli(scratch, "list " + source);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> all = Lines(list.out);
    ASSERT_EQ(all.size(), 4u);
    const bool bjork = p.page == ct::CodePage::kUtf8;  // "ö" is in no Cyrillic page
    // The folders of the tracks found, which hold one each.
    const struct {
      // Кино is looked for in Cyrillic, by the Latin letters on the same keys ("RBYJ") and in
      // transliteration ("kino"). An unknown field name, as in "crooked:kino", finds nothing but
      // is no error.
      const char* query;
      const char* want;
    } kQueries[] = {
        {"кино", "a"},
        {"RBYJ", "a"},
        {"kino", "a"},
        {"zhuki хит", "b"},
        {"'\"группа крови\"'", "a"},
        {"-кино", "bcd"},
        {"год:1990-1999", "bc"},
        {"artist:bjork", bjork ? "c" : ""},
        {"путь:/a/", "a"},
        {"'нет тега'", "d"},
        {"crooked:kino", ""},
        {"''", "abcd"},
        {"Группа крови", "a"},  // two arguments, one query
        {"кино хит", ""},
    };
    for (const auto& q : kQueries) {
      SCOPED_TRACE(q.query);
      const CliResult find = Cli(scratch, "find " + source + " " + q.query);
      EXPECT_EQ(find.status, 0);
      EXPECT_EQ(find.err, "");
      // The lines of `list` in its order.
      std::string want;
      // The outer loop runs over the lines of `list`, so the order of letters in q.want does not
      // matter; an empty one expects no output at all, still with status 0.
      for (const std::string& line : all) {
        for (char folder : std::string(q.want)) {
          if (line.find(std::string("/") + folder + "/") != std::string::npos) want += line;
        }
      }
      EXPECT_EQ(find.out, want);
    }
  }
}

TEST(FindCliTest, FindsInAnOpenedDatabase) {
  Music music(ct::CodePage::kCp1251);
  fakes::TempTree scratch;
  const std::string base = scratch.Path("db");
  ASSERT_EQ(Cli(scratch, "save --scan '" + music.tree.root() + "' '" + base + "'").status, 0);
  // `save` was given the bare name, while `--open` takes it with ".index" added.
  const CliResult find = Cli(scratch, "find --open '" + base + ".index' rbyj");
  EXPECT_EQ(find.status, 0);
  EXPECT_EQ(Lines(find.out).size(), 1u);
  EXPECT_NE(find.out.find("\tГруппа крови\tКино\t"), std::string::npos) << find.out;
}

TEST(FindCliTest, PlaylistOfTheMatchesAsTheRowsWouldGiveIt) {
  Music music(ct::CodePage::kCp1251);
  fakes::TempTree scratch;
  const std::string source = "--scan '" + music.tree.root() + "'";
  const std::string all = scratch.Path("all.m3u"), found = scratch.Path("found.m3u");
  ASSERT_EQ(Cli(scratch, "playlist " + source + " '" + all + "'").status, 0);
  // Every track: the playlist of every row.
  ASSERT_EQ(Cli(scratch, "playlist " + source + " --find '' '" + found + "'").status, 0);
  // An empty query matches every record, so the two files must agree byte for byte.
  EXPECT_EQ(Slurp(found), Slurp(all));
  // Two of them, in catalogue order, with the EXTINF texts of the whole playlist.
  ASSERT_EQ(Cli(scratch, "playlist " + source + " --find 'год:1990-1999' '" + found + "'").status,
            0);
  const std::vector<std::string> lines = Lines(Slurp(all));
  // One header line and two lines for each of the four tracks: 1 + 4 * 2 = 9.
  ASSERT_EQ(lines.size(), 9u);
  std::string want = lines[0];
  // Entries are pairs, the EXTINF text at k and the path at k + 1, with k at 1, 3, 5 and 7. The
  // path decides whether both lines are taken.
  for (size_t k = 1; k + 1 < lines.size(); k += 2) {
    if (lines[k + 1].find("/b/") != std::string::npos ||
        lines[k + 1].find("/c/") != std::string::npos) {
      want += lines[k] + lines[k + 1];
    }
  }
  // The header and two pairs, 1 + 2 * 2 = 5, which proves that both folders were met before the
  // texts are compared.
  EXPECT_EQ(Lines(want).size(), 5u);
  EXPECT_EQ(Slurp(found), want);
  // None: the header alone.
  ASSERT_EQ(Cli(scratch, "playlist " + source + " --find nothing '" + found + "'").status, 0);
  // A query without matches still succeeds and replaces the file left by the step before.
  EXPECT_EQ(Slurp(found), lines[0]);
}

TEST(FindCliTest, UsageErrors) {
  fakes::TempTree scratch;
  // Among these are a missing query, a missing source option, `--find` given twice, without a
  // value or together with `--node`, and a playlist without an output file.
  for (const char* args :
       {"find --scan /tmp", "find /tmp kino", "find --scan /tmp --find kino x",
        "find --scan /tmp --node x kino", "playlist --scan /tmp --find kino --node x out.m3u",
        "playlist --scan /tmp --find a --find b out.m3u", "playlist --scan /tmp --find",
        "playlist --scan /tmp --find kino"}) {
    SCOPED_TRACE(args);
    const CliResult run = Cli(scratch, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Searching back from position 0 can match only there, so the error text must begin with
    // "usage:".
    EXPECT_EQ(run.err.rfind("usage:", 0), 0u) << run.err;
  }
  const CliResult help = Cli(scratch, "--help");
  EXPECT_NE(help.out.find("mp3shelf-cli find "), std::string::npos);
  EXPECT_NE(help.out.find("--find QUERY"), std::string::npos);
}

}  // namespace
