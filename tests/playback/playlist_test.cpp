#include "CT/playback/playlist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>

#include "CT/catalog/index_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "fakes/fakes.h"
#include "fakes/files.h"
#include "fakes/global_state.h"
#include "playback/playback_fixture.h"

namespace {

using playback_test::Playlist;
using playback_test::ReadBytes;
using playback_test::TempDir;

struct Rec {
  std::string artist, title, path;
};

// Records of their own, outside any catalogue; a null entry where `recs` has std::nullopt.
struct Records {
  explicit Records(const std::vector<std::optional<Rec>>& recs) : texts(recs) {
    for (const auto& r : texts) {
      if (!r) {
        pointers.push_back(nullptr);
        continue;
      }
      ct::TagRecord& t = storage.emplace_back();
      t.Artist = r->artist;
      t.Title = r->title;
      t.Path = r->path;
      pointers.push_back(&t);
    }
  }
  std::vector<std::optional<Rec>> texts;
  std::deque<ct::TagRecord> storage;
  std::vector<const ct::TagRecord*> pointers;
};

TEST(WritePlaylistTest, WritesTheEntriesByteForByte) {
  const struct {
    const char* name;
    std::vector<std::optional<Rec>> records;
    std::string want;
    int32_t missing, unwritable;
  } kCases[] = {
      {"no entry gives the header alone", {}, "#EXTM3U\r\n", 0, 0},
      {"one entry gives three lines",
       {Rec{"Abba", "SOS", "/m/a.mp3"}},
       "#EXTM3U\r\n#EXTINF:0,Abba - SOS\r\n/m/a.mp3\r\n",
       0,
       0},
      {"entries in the given order",
       {Rec{"B", "2", "/m/b.mp3"}, Rec{"A", "1", "/m/a.mp3"}},
       Playlist({{"B - 2", "/m/b.mp3"}, {"A - 1", "/m/a.mp3"}}),
       0,
       0},
      {"empty artist", {Rec{"", "SOS", "/m/a.mp3"}}, Playlist({{" - SOS", "/m/a.mp3"}}), 0, 0},
      {"empty title", {Rec{"Abba", "", "/m/a.mp3"}}, Playlist({{"Abba - ", "/m/a.mp3"}}), 0, 0},
      {"Windows-1251 texts in UTF-8, path bytes unchanged",
       {Rec{"\xCA\xE8\xED\xEE", "\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8",
            "/m/\xCA\xD0\xBA.mp3"}},
       Playlist({{"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF"
                  "\xD0\xBF\xD0\xB0 \xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8",
                  "/m/\xCA\xD0\xBA.mp3"}}),
       0,
       0},
      {"line breaks in the tags cannot start a line",
       {Rec{"A\r\nhttp://evil/x.mp3", "T\n#EXTINF:0,X", "/m/a.mp3"}},
       Playlist({{"A  http://evil/x.mp3 - T #EXTINF:0,X", "/m/a.mp3"}}),
       0,
       0},
      {"every byte below 20 hexadecimal is a blank, the others are characters",
       {Rec{std::string("\x00\x01\t\x1f", 4), "\x20\x7f\x98\xff", "/m/a.mp3"}},
       Playlist({{"     - \x20\x7f\xC2\x98\xD1\x8F", "/m/a.mp3"}}),
       0,
       0},
      {"a path keeps its other control bytes",
       {Rec{"A", "1", "/m/\x01\t\x1f.mp3"}},
       Playlist({{"A - 1", "/m/\x01\t\x1f.mp3"}}),
       0,
       0},
      {"a path with LF or CR is left out",
       {Rec{"A", "1", "/m/a\n/etc/passwd"}, Rec{"B", "2", "/m/b.mp3"}, Rec{"C", "3", "/m/c\r.mp3"}},
       Playlist({{"B - 2", "/m/b.mp3"}}),
       0,
       2},
      {"entries no record carries are skipped",
       {std::nullopt, Rec{"B", "2", "/m/b.mp3"}, std::nullopt},
       Playlist({{"B - 2", "/m/b.mp3"}}),
       2,
       0},
  };
  TempDir dir;
  const std::string path = dir.path() + "/PA.m3u";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Records records(c.records);
    const ct::PlaylistGaps gaps = ct::WritePlaylist(fakes::Disk(), records.pointers, path);
    EXPECT_EQ(c.want, ReadBytes(path).value_or("(no file)"));
    EXPECT_EQ(c.missing, gaps.missing);
    EXPECT_EQ(c.unwritable, gaps.unwritable);
  }
}

TEST(WritePlaylistTest, EachRecordsTextsAreReadInItsCodePage) {
  // The same artist in four code pages, and a Windows-1252 title; the own texts of the program
  // stay Windows-1251 whatever the page; paths are never converted. Texts in UTF-8 are checked
  // too: a surrogate or a code above U+10FFFF is no character, and the playlist stays UTF-8.
  Records records({Rec{"\xEB\xC9\xCE\xCF", "\xF7\xE9", "/m/\xEB.mp3"},
                   Rec{"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xE2\x82\xAC", "/m/u.mp3"},
                   Rec{"Beyonc\xE9", "\x80", "/m/w.mp3"},
                   Rec{"\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9", "\xFF", "/m/l.mp3"},
                   Rec{"\xED\xBF\xBF", "x\xF4\x90\x80\x80", "/m/s.mp3"}});
  const std::vector<ct::CodePage> pages = {ct::CodePage::kKoi8r, ct::CodePage::kUtf8,
                                           ct::CodePage::kCp1252, ct::CodePage::kLatin1,
                                           ct::CodePage::kUtf8};
  TempDir dir;
  const std::string path = dir.path() + "/PA.m3u";
  ct::WritePlaylist(fakes::Disk(), records.pointers, path, pages);
  EXPECT_EQ(Playlist({{"Кино - ВИ", "/m/\xEB.mp3"},
                      {"Кино - €", "/m/u.mp3"},
                      {"Beyoncé - €", "/m/w.mp3"},
                      {"Неизвестный - ÿ", "/m/l.mp3"},
                      {"\uFFFD\uFFFD\uFFFD - x\uFFFD\uFFFD\uFFFD\uFFFD", "/m/s.mp3"}}),
            ReadBytes(path));
}

TEST(WritePlaylistTest, ReplacesTheWholeFile) {
  TempDir dir;
  const std::string path = dir.path() + "/PA.m3u";
  Records many({Rec{"A", "1", "/m/a.mp3"}, Rec{"B", "2", "/m/b.mp3"}, Rec{"C", "3", "/m/c.mp3"}});
  Records one({Rec{"Z", "9", "/z.mp3"}});
  ct::WritePlaylist(fakes::Disk(), many.pointers, path);
  ct::WritePlaylist(fakes::Disk(), one.pointers, path);
  EXPECT_EQ(Playlist({{"Z - 9", "/z.mp3"}}), ReadBytes(path));
}

TEST(WritePlaylistTest, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  Records one({Rec{"A", "1", "/m/a.mp3"}});
  const std::string missing = dir.path() + "/no such folder/PA.m3u";
  const std::string fifo = dir.path() + "/fifo.m3u";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const struct {
    std::string path, want;
  } kCases[] = {
      {missing, "Cannot open file \"" + missing + "\". No such file or directory"},
      {dir.path(), "Cannot open file \"" + dir.path() + "\". Is a directory"},
      // Only a regular file is written: a device is no playlist for a player, and a FIFO that
      // nobody reads would block the window forever, one whose reader quits kill it.
      {"/dev/full", "Cannot open file \"/dev/full\". Not a regular file"},
      {"/dev/null", "Cannot open file \"/dev/null\". Not a regular file"},
      {fifo, "Cannot open file \"" + fifo + "\". Not a regular file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    try {
      ct::WritePlaylist(fakes::Disk(), one.pointers, c.path);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, e.what());
    }
  }
}

// With a reader on the FIFO the open would go through and the writes would block or fail; the
// reader sees no writer at all.
TEST(WritePlaylistTest, AFifoWithAReaderIsRefused) {
  TempDir dir;
  Records one({Rec{"A", "1", "/m/a.mp3"}});
  const std::string fifo = dir.path() + "/fifo.m3u";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  try {
    ct::WritePlaylist(fakes::Disk(), one.pointers, fifo);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Cannot open file \"" + fifo + "\". Not a regular file", std::string(e.what()));
  }
  char byte;
  EXPECT_EQ(0, read(reader, &byte, 1));  // no writer has ever opened it
  close(reader);
}

// A link to a regular file is written through; a link to a device is refused.
TEST(WritePlaylistTest, LinksCountAsWhatTheyPointAt) {
  TempDir dir;
  Records one({Rec{"A", "1", "/m/a.mp3"}});
  const std::string file = dir.path() + "/real.m3u", link = dir.path() + "/link.m3u";
  const std::string to_device = dir.path() + "/null.m3u";
  ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
  ASSERT_EQ(0, symlink("/dev/null", to_device.c_str()));
  ct::WritePlaylist(fakes::Disk(), one.pointers, link);
  EXPECT_EQ(Playlist({{"A - 1", "/m/a.mp3"}}), ReadBytes(file));
  EXPECT_THROW(ct::WritePlaylist(fakes::Disk(), one.pointers, to_device), ct::Error);
}

TEST(WritePlaylistTest, LooksIndicesUpInTheCatalogue) {
  fakes::ResetGlobals();
  playback_test::StartCatalog(
      {{"A", "0", "/m/0.mp3"}, {"B", "1", "/m/1.mp3"}, {"C", "2", "/m/2.mp3"}});
  TempDir dir;
  const std::string path = dir.path() + "/PA.m3u";
  ct::IndexList list;
  for (int32_t i : {2, 0, 42, -1, 1}) ct::IndexListAdd(list, i);
  list += "\x01\x02";  // bytes beyond the last whole entry
  const ct::PlaylistGaps gaps = ct::WritePlaylist(fakes::Disk(), ct::Catalog, list, path);
  EXPECT_EQ(Playlist({{"C - 2", "/m/2.mp3"}, {"A - 0", "/m/0.mp3"}, {"B - 1", "/m/1.mp3"}}),
            ReadBytes(path));
  EXPECT_EQ(2, gaps.missing);
  ASSERT_NE(nullptr, ct::Catalog.Current);
  EXPECT_EQ(1, ct::Catalog.Current->Index);

  for (size_t length = 0; length < 4; ++length) {
    SCOPED_TRACE(length);
    ct::WritePlaylist(fakes::Disk(), ct::Catalog, std::string(length, '\0'), path);
    EXPECT_EQ("#EXTM3U\r\n", ReadBytes(path));
  }

  ct::DisposeTagList(ct::Catalog);
  EXPECT_EQ(5, ct::WritePlaylist(fakes::Disk(), ct::Catalog, list, path).missing);
  EXPECT_EQ("#EXTM3U\r\n", ReadBytes(path));
}

TEST(SelectionToIndexListTest, SelectedRowsInDisplayOrder) {
  fakes::ResetGlobals();
  playback_test::StartCatalog({{"Cher", "0", "/m/0.mp3"},
                               {"abba", "1", "/m/1.mp3"},
                               {"Blur", "2", "/m/2.mp3"},
                               {"Doors", "3", "/m/3.mp3"}});
  fakes::FakeForm form;
  ct::FillFromCatalog(ct::Catalog, form.list, form.progress);
  EXPECT_EQ("", ct::SelectionToIndexList(form.list));

  ct::SortByColumn(form.list, 1);  // "Артист": abba, Blur, Cher, Doors
  form.list.SetSelected(0, true);
  form.list.SetSelected(2, true);
  form.list.SetSelected(3, true);
  ct::IndexList want;
  for (int32_t i : {1, 0, 3}) ct::IndexListAdd(want, i);
  EXPECT_EQ(want, ct::SelectionToIndexList(form.list));
}

}  // namespace
