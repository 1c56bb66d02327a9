#include "CT/playback/playlist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>

#include "CT/catalog/index_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "fakes/fakes.h"
#include "fakes/file_faults.h"
#include "fakes/files.h"
#include "fakes/global_state.h"
#include "fakes/memory_file_system.h"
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
      {"Windows-1251 texts in UTF-8, the path's own bytes in its URI",
       {Rec{"\xCA\xE8\xED\xEE", "\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8",
            "/m/\xCA\xD0\xBA.mp3"}},
       Playlist({{"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF"
                  "\xD0\xBF\xD0\xB0 \xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8",
                  "file:///m/%CA%D0%BA.mp3"}}),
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
  // stay Windows-1251 whatever the page; paths are never converted (one that is not UTF-8 goes
  // as the URI of its own bytes). Texts in UTF-8 are checked too: a surrogate or a code above
  // U+10FFFF is no character, and the playlist stays UTF-8.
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
  EXPECT_EQ(Playlist({{"Кино - ВИ", "file:///m/%EB.mp3"},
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

// Each kind of name as a player reads it back: the file system's bytes, or, where a player that
// reads each line as a URI reference would cut the name at "#" or "?", decode a "%" or take "//"
// for a host, or would take a line that is not UTF-8 (a Windows-1251 name, an overlong form, a
// surrogate, a sequence cut short) for Latin-1, a file URI with every byte but the unreserved
// ones and "/" as %HH. A relative path is made whole from the working folder, so that no player
// reads it from the playlist's folder; being whole, no path can look like a scheme ("http:").
TEST(WritePlaylistTest, EveryPathIsWholeAndReadsBackAsItsFile) {
  const struct {
    const char* path;
    const char* want;
  } kCases[] = {
      {"/m/Кино - Группа крови [1988] & co.mp3", "/m/Кино - Группа крови [1988] & co.mp3"},
      {"/m/-leading dash.mp3", "/m/-leading dash.mp3"},
      {"/m/\xF0\x9F\x8E\xB5 \xE2\x82\xAC.mp3", "/m/\xF0\x9F\x8E\xB5 \xE2\x82\xAC.mp3"},
      {"/m/\xCA\xE8\xED\xEE.mp3", "file:///m/%CA%E8%ED%EE.mp3"},
      {"/m/\xC0\xAF.mp3", "file:///m/%C0%AF.mp3"},
      {"/m/\xE0\x80\xAF.mp3", "file:///m/%E0%80%AF.mp3"},
      {"/m/\xED\xA0\x80.mp3", "file:///m/%ED%A0%80.mp3"},
      {"/m/\xED\xBF\xBF.mp3", "file:///m/%ED%BF%BF.mp3"},
      {"/m/\xF5\x80\x80\x80.mp3", "file:///m/%F5%80%80%80.mp3"},
      {"/m/\xF4\x90\x80\x80.mp3", "file:///m/%F4%90%80%80.mp3"},
      {"/m/\xF0\x8F\xBF\xBF.mp3", "file:///m/%F0%8F%BF%BF.mp3"},
      {"/m/\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF.mp3",
       "/m/\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF.mp3"},
      {"/m/\xD0\x9A\xD0", "file:///m/%D0%9A%D0"},
      {"/m/\xD0 .mp3", "file:///m/%D0%20.mp3"},
      {"/m/a#b.mp3", "file:///m/a%23b.mp3"},
      {"/m/50%20off.mp3", "file:///m/50%2520off.mp3"},
      {"/m/why?.mp3", "file:///m/why%3F.mp3"},
      {"/m/Кино #1.mp3", "file:///m/%D0%9A%D0%B8%D0%BD%D0%BE%20%231.mp3"},
      {"/m/\xCA\xE8\xED\xEE #1.mp3", "file:///m/%CA%E8%ED%EE%20%231.mp3"},
      {"/m/AZaz09-._~#[]&=+;,!$'()*@:\t\x01\x7f\xff.mp3",
       "file:///m/AZaz09-._~%23%5B%5D%26%3D%2B%3B%2C%21%24%27%28%29%2A%40%3A%09%01%7F%FF.mp3"},
      {"//host/a.mp3", "file:////host/a.mp3"},
      {"a.mp3", "/w/a.mp3"},
      {"./sub/-b.mp3", "/w/./sub/-b.mp3"},
      {"http:x.mp3", "/w/http:x.mp3"},
      {"x/b#2.mp3", "file:///w/x/b%232.mp3"},
  };
  fakes::MemoryFileSystem files;
  files.working = "/w";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Records one({Rec{"A", "1", c.path}});
    ct::WritePlaylist(files, one.pointers, "/PA.m3u");
    EXPECT_EQ(Playlist({{"A - 1", c.want}}), files.Get("/PA.m3u"));
  }
  files.working = "/";
  Records relative({Rec{"A", "1", "a.mp3"}});
  ct::WritePlaylist(files, relative.pointers, "/PA.m3u");
  EXPECT_EQ(Playlist({{"A - 1", "/a.mp3"}}), files.Get("/PA.m3u"));
}

// A working folder that is gone gives no whole path: the write fails, leaving the playlist.
TEST(WritePlaylistTest, ARelativePathWithoutAWorkingFolderIsAnError) {
  fakes::MemoryFileSystem memory;
  struct NoWorkingFolder : fakes::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    int WorkingFolder(std::string&) override { return ENOENT; }
  } files(memory);
  memory.Put("/PA.m3u", "old");
  Records whole({Rec{"A", "1", "/m/a.mp3"}}),
      relative({Rec{"A", "1", "/m/a.mp3"}, Rec{"B", "2", "b.mp3"}});
  try {
    ct::WritePlaylist(files, relative.pointers, "/PA.m3u");
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Cannot open folder \".\". No such file or directory", std::string(e.what()));
  }
  EXPECT_EQ("old", memory.Get("/PA.m3u"));
  EXPECT_FALSE(memory.Exists("/.mp3shelf-playlist-0.tmp"));
  ct::WritePlaylist(files, whole.pointers, "/PA.m3u");
  EXPECT_EQ(Playlist({{"A - 1", "/m/a.mp3"}}), memory.Get("/PA.m3u"));
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The playlist goes to a temporary beside it and is renamed over it: whichever call fails (a
// full disk at the first write or at a flush part way, the close, the rename), the earlier
// playlist stays byte for byte, the temporary goes, and the message names the playlist.
TEST(WritePlaylistTest, AFailedWriteLeavesTheEarlierPlaylist) {
  TempDir dir;
  const std::string path = dir.path() + "/PA.m3u";
  std::vector<std::optional<Rec>> many;
  for (int i = 0; i < 2000; ++i)
    many.push_back(Rec{"Artist", "Title", "/music/" + std::string(40, 'x') + ".mp3"});
  Records records(many);
  using fakes::FileCall;
  const struct {
    const char* name;
    FileCall call;
    int n, error;
    std::string want;
  } kCases[] = {
      {"no new file", FileCall::kCreate, 0, EACCES,
       "Cannot open file \"" + path + "\". Permission denied"},
      {"full disk at the first write", FileCall::kWrite, 0, ENOSPC,
       "Cannot write file \"" + path + "\". No space left on device"},
      {"full disk part way", FileCall::kWrite, 1, ENOSPC,
       "Cannot write file \"" + path + "\". No space left on device"},
      {"the close", FileCall::kClose, 0, EIO,
       "Cannot write file \"" + path + "\". Input/output error"},
      {"the rename", FileCall::kRename, 0, EIO,
       "Cannot write file \"" + path + "\". Input/output error"},
  };
  const std::string old = Playlist({{"Old - One", "/m/old.mp3"}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    playback_test::WriteBytes(path, old);
    fakes::FileFaults files;
    files.FailAt(c.call, c.n, c.error);
    try {
      ct::WritePlaylist(files, records.pointers, path);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, e.what());
    }
    EXPECT_EQ(old, ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"PA.m3u"}, Names(dir.path()));
  }
  // A temporary name that another writer holds is left to it; the next name serves.
  playback_test::WriteBytes(dir.path() + "/.mp3shelf-playlist-0.tmp", "theirs");
  ct::WritePlaylist(fakes::Disk(), records.pointers, path);
  const std::string written = ReadBytes(path).value_or("");
  EXPECT_EQ(2000 * 2 + 1, std::count(written.begin(), written.end(), '\n'));
  EXPECT_EQ("theirs", ReadBytes(dir.path() + "/.mp3shelf-playlist-0.tmp"));
  EXPECT_EQ((std::vector<std::string>{".mp3shelf-playlist-0.tmp", "PA.m3u"}), Names(dir.path()));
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

// A link to a regular file is written through: the link stays, and its target, found along a
// chain of links absolute and relative, is replaced from a temporary in the target's folder. A
// dangling link makes its target; a link to a device is refused, and a loop too.
TEST(WritePlaylistTest, LinksCountAsWhatTheyPointAt) {
  TempDir dir;
  Records one({Rec{"A", "1", "/m/a.mp3"}});
  const std::string want = Playlist({{"A - 1", "/m/a.mp3"}});
  ASSERT_EQ(0, mkdir((dir.path() + "/sub").c_str(), 0700));
  const std::string file = dir.path() + "/sub/real.m3u", link = dir.path() + "/link.m3u";
  const std::string chain = dir.path() + "/chain.m3u", dangling = dir.path() + "/dangling.m3u";
  const std::string to_device = dir.path() + "/null.m3u", loop = dir.path() + "/loop.m3u";
  playback_test::WriteBytes(file, "old");
  ASSERT_EQ(0, symlink("sub/real.m3u", link.c_str()));
  ASSERT_EQ(0, symlink(link.c_str(), chain.c_str()));
  ASSERT_EQ(0, symlink("sub/new.m3u", dangling.c_str()));
  ASSERT_EQ(0, symlink("/dev/null", to_device.c_str()));
  ASSERT_EQ(0, symlink("loop.m3u", loop.c_str()));
  for (const std::string& through : {link, chain}) {
    SCOPED_TRACE(through);
    ct::WritePlaylist(fakes::Disk(), one.pointers, through);
    EXPECT_EQ(want, ReadBytes(file));
    struct stat st;
    ASSERT_EQ(0, lstat(through.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  ct::WritePlaylist(fakes::Disk(), one.pointers, dangling);
  EXPECT_EQ(want, ReadBytes(dir.path() + "/sub/new.m3u"));
  EXPECT_EQ((std::vector<std::string>{"new.m3u", "real.m3u"}), Names(dir.path() + "/sub"));
  const struct {
    std::string path, want;
  } kRefused[] = {
      {to_device, "Cannot open file \"" + to_device + "\". Not a regular file"},
      {loop, "Cannot open file \"" + loop + "\". Too many levels of symbolic links"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.path);
    try {
      ct::WritePlaylist(fakes::Disk(), one.pointers, c.path);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, e.what());
    }
  }
  EXPECT_EQ((std::vector<std::string>{"chain.m3u", "dangling.m3u", "link.m3u", "loop.m3u",
                                      "null.m3u", "sub"}),
            Names(dir.path()));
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
