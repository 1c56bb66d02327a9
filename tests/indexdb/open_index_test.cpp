#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "CT/error.h"
#include "CT/indexdb/field_tree.h"
#include "CT/scan/scan_folder.h"
#include "CT/text.h"
#include "db_fixture.h"
#include "fakes/fakes.h"
#include "fakes/files.h"

namespace dbtest {
namespace {

class OpenIndexTest : public TempDir {
 protected:
  // Opens B.index into a new list, which must fail with `want` ("@" standing for the test's
  // folder); returns the list as the failed open left it.
  ct::TagList OpenFailing(std::string want) {
    ct::TagList opened;
    ct::InitTagList(opened);
    for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, dir_);
    try {
      ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(want, e.what());
    }
    return opened;
  }
};

std::string Cp(std::string_view utf8) { return ct::Utf8ToCp1251(utf8); }

// The disk, with pools that run no task before it is taken back: an open's checks and fills then
// lag as far behind the records it chains as its pool lets them.
class LateTasks : public fakes::FileSystemWrapper, public ct::TaskPools {
 public:
  ct::TaskPools& Pools() override { return *this; }
  std::unique_ptr<ct::TaskPool> Start(int, size_t capacity) override {
    return base().Pools().Start(0, capacity);
  }
};

TEST_F(OpenIndexTest, RoundTripKeepsTextsNumbersAndOrder) {
  const std::vector<Track> tracks = {
      {"/m/Кино/01.mp3", Cp("Группа крови"), Cp("Кино"), Cp("Группа крови"), "", Cp("Рок"), 1,
       1988},
      {"/m/Кино/02.mp3", "", Cp("Кино"), Cp("Группа крови"), Cp("ремастер"), Cp("Рок"), -1, -1},
      {"/m/x.mp3", Cp("Ёлка"), "ABBA", "Gold", "", Cp("Поп"), 255, 0},
      {"/m/x.mp3", Cp("Ёлка"), "abba", "Gold", "", Cp("Поп"), 0, 2147483647},
  };
  ct::RecordCounter = 10;
  ct::TagList saved = MakeList(tracks);  // indices 10 to 13
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
  EXPECT_EQ(tracks, Tracks(opened));
  int32_t index = 14;
  for (const ct::TagRecord* r = opened.First; r->Next != nullptr; r = r->Next) {
    EXPECT_EQ(index++, r->Index);
    EXPECT_FALSE(r->HasTag);
  }
  EXPECT_EQ(18, ct::RecordCounter);
  EXPECT_EQ(opened.First, opened.Current);
}

// The 128 bytes of an ID3v1.1 tag, each text padded with zero bytes to its field.
std::string Tag(std::string_view title, std::string_view artist, std::string_view album,
                std::string_view year, std::string_view comment, uint8_t track, uint8_t genre) {
  auto field = [](std::string_view text, size_t n) {
    std::string f(text.substr(0, n));
    f.resize(n, '\0');
    return f;
  };
  return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
         field(comment, 28) + '\0' + static_cast<char>(track) + static_cast<char>(genre);
}

TEST_F(OpenIndexTest, ScannedFolderRoundTrip) {
  fs::create_directories(Path("music/sub"));
  const std::string audio(300, 'a');
  WriteBytes(Path("music/a.mp3"), audio + Tag(Cp("Звезда"), Cp("Кино"), Cp("Звезда по имени"),
                                              "1989", Cp("ремастер"), 3, 17));
  WriteBytes(Path("music/b.mp3"), audio + Tag("Song", "", "", "", "", 0, 255));
  WriteBytes(Path("music/sub/c.MP3"), audio + Tag("Other", "ABBA", "Gold", "1992", "", 1, 13));
  WriteBytes(Path("music/short.mp3"), "too short for a tag");
  ct::InitTagList(ct::Catalog);
  ct::ScanFolder(fakes::Disk(), Path("music") + "/", "*.mp3", ct::Catalog);
  ASSERT_EQ(4u, ct::RecordCount(ct::Catalog));
  const int32_t counter = ct::RecordCounter;
  ct::SaveIndex(fakes::Disk(), Path("B"), ct::Catalog);
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
  EXPECT_EQ(Tracks(ct::Catalog), Tracks(opened));
  EXPECT_EQ(counter, opened.First->Index);
}

TEST_F(OpenIndexTest, EmptyDatabaseGivesEmptyList) {
  ct::TagList opened = SaveAndReopen({});
  EXPECT_EQ(0u, ct::RecordCount(opened));
  EXPECT_EQ(opened.First, opened.Current);
}

// Each damage stops the open at the record it spoils; the records before it stay.
TEST_F(OpenIndexTest, DamagedDatabasesAreRefusedAtTheBadRecord) {
  auto set_word = [this](const char* file, size_t at, int32_t v) {
    std::string bytes = ReadBytes(Path(file));
    bytes.replace(at, 4, W(v));
    WriteBytes(Path(file), bytes);
  };
  const struct {
    const char* name;
    std::function<void()> damage;
    std::string want;  // "@" stands for the test's folder
    size_t kept;
  } kCases[] = {
      {"size not a multiple of 60",
       [&] { WriteBytes(Path("B.index"), ReadBytes(Path("B.index")) + "1234567"); },
       "Damaged database file \"@/B.index\": record 2 is cut short (127 bytes is not a multiple "
       "of 60).",
       2},
      {"negative length", [&] { set_word("B.index", 60 + 36, -5); },
       "Damaged database file \"@/B.index\": record 1 gives the length -5 for \"@/B name\".", 1},
      {"length past the end", [&] { set_word("B.index", 60 + 32, 9); },
       "Damaged database file \"@/B put\": the text of record 1 (offset 8, length 9) lies outside "
       "its 16 bytes.",
       1},
      {"offset past the end", [&] { set_word("B.index", 12, 41); },
       "Damaged database file \"@/B album\": the text of record 0 (offset 41, length 4) lies "
       "outside its 44 bytes.",
       0},
      {"negative offset", [&] { set_word("B.index", 60 + 16, -1); },
       "Damaged database file \"@/B comment\": the text of record 1 (offset -1, length 3) lies "
       "outside its 3 bytes.",
       1},
      {"path over the one before it", [&] { set_word("B.index", 60, 0); },
       "Damaged database file \"@/B put\": the text of record 1 (offset 0, length 8) does not "
       "start where the texts before it end (offset 8).",
       1},
      {"first title not at the start", [&] { set_word("B.index", 4, 3); },
       "Damaged database file \"@/B name\": the text of record 0 (offset 3, length 3) does not "
       "start where the texts before it end (offset 0).",
       0},
      {"gap before a comment",
       [&] {
         set_word("B.index", 60 + 16, 1);
         set_word("B.index", 60 + 48, 2);
       },
       "Damaged database file \"@/B comment\": the text of record 1 (offset 1, length 2) does not "
       "start where the texts before it end (offset 0).",
       1},
      {"huge length", [&] { set_word("B.index", 40, 2147483647); },
       "Damaged database file \"@/B artist\": the text of record 0 (offset 0, length 2147483647) "
       "lies outside its 28 bytes.",
       0},
      {"album as a window of another album's name",
       [&] {
         set_word("B.index", 60 + 12, 13);
         set_word("B.index", 60 + 44, 3);
       },
       "Damaged database file \"@/B album\": the text of record 1 (offset 13, length 3) is not "
       "one of the names that its group table lists.",
       1},
      {"artist table naming more than the entries", [&] { set_word("B artist", 20, 20); },
       "Damaged database file \"@/B artist\": the text of record 0 (offset 0, length 4) is not "
       "one of the names that its group table lists.",
       0},
      // The table lists no names at all, record 0's among them.
      {"album table naming overlapping names", [&] { set_word("B album", 32, 2); },
       "Damaged database file \"@/B album\": the text of record 0 (offset 0, length 4) is not "
       "one of the names that its group table lists.",
       0},
      {"missing file", [&] { fs::remove(Path("B comment")); },
       "Cannot open file \"@/B comment\". No such file or directory", 0},
      {"missing index file", [&] { fs::remove(Path("B.index")); },
       "Cannot open file \"@/B.index\". No such file or directory", 0},
      {"folder in place of a file",
       [&] {
         fs::remove(Path("B name"));
         fs::create_directory(Path("B name"));
       },
       "Cannot open file \"@/B name\". Is a directory", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("B name"));
    ct::TagList saved = MakeList(WorkedExample());
    ct::SaveIndex(fakes::Disk(), Path("B"), saved);
    c.damage();
    ct::TagList opened = OpenFailing(c.want);
    std::vector<Track> want_kept = WorkedExample();
    want_kept.resize(c.kept);
    EXPECT_EQ(want_kept, Tracks(opened));
  }
}

// A database large enough to be read in many pieces and kept in memory taken straight from the
// OS: its texts outlive the open that read them and the list that held them first, and damage
// far into the index file stops the open at the right record.
TEST_F(OpenIndexTest, LargeDatabaseReadsAcrossPieces) {
  std::vector<Track> tracks;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    tracks.push_back({"/home/user/Music/a fairly long folder name for the test/" + n + ".mp3",
                      "Title " + n, "Artist " + std::to_string(i % 3),
                      "Album " + std::to_string(i % 5), i % 4 == 0 ? "" : "comment " + n, "Genre",
                      i % 20, 1970 + i % 50});
  }
  ct::TagList saved = MakeList(tracks);
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);
  saved = ct::TagList{};
  const std::string good = ReadBytes(Path("B.index"));
  auto offset = [&good](size_t p, int f) {
    return static_cast<int32_t>(ct::ReadWord(&good[p * 60 + 4 * f]));
  };
  auto length = [&good](size_t p, int f) {
    return static_cast<int32_t>(ct::ReadWord(&good[p * 60 + 32 + 4 * f]));
  };
  // Record p's text of field f one byte further on, still inside its file.
  auto shifted = [&](size_t p, int f) {
    return std::string(good).replace(p * 60 + 4 * f, 4, W(offset(p, f) + 1));
  };

  ct::TagList holder;
  {
    ct::TagList opened;
    ct::InitTagList(opened);
    ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
    holder = opened;
  }
  EXPECT_EQ(tracks, Tracks(holder));
  ct::DisposeTagList(holder);

  const struct {
    const char* name;
    std::string index;
    std::string want;  // "@" stands for the test's folder
    size_t kept;
  } kCases[] = {
      {"negative length in a later piece", std::string(good).replace(15000 * 60 + 36, 4, W(-2)),
       "Damaged database file \"@/B.index\": record 15000 gives the length -2 for \"@/B name\".",
       15000},
      {"path out of order inside a later slice", shifted(15000, ct::kPathField),
       "Damaged database file \"@/B put\": the text of record 15000 (offset " +
           std::to_string(offset(15000, ct::kPathField) + 1) + ", length " +
           std::to_string(length(15000, ct::kPathField)) +
           ") does not start where the texts before it end (offset " +
           std::to_string(offset(15000, ct::kPathField)) + ").",
       15000},
      {"title out of order first in its slice", shifted(16384, ct::kTitleField),
       "Damaged database file \"@/B name\": the text of record 16384 (offset " +
           std::to_string(offset(16384, ct::kTitleField) + 1) + ", length " +
           std::to_string(length(16384, ct::kTitleField)) +
           ") does not start where the texts before it end (offset " +
           std::to_string(offset(16384, ct::kTitleField)) + ").",
       16384},
      {"last record cut short", good + "1234567",
       "Damaged database file \"@/B.index\": record 20000 is cut short (1200007 bytes is not a "
       "multiple of 60).",
       20000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("B.index"), c.index);
    ct::TagList opened = OpenFailing(c.want);
    const std::vector<Track> kept(tracks.begin(), tracks.begin() + c.kept);
    EXPECT_EQ(kept, Tracks(opened));
  }
}

// The plain open: every record read in order from the files' bytes, each text checked against
// its file and each path, title and comment against where those before it end, appending until
// the first record that fails. Gives the position of that record, or -1.
// The (offset, length) pairs of a group file's table, empty unless the names they give follow
// one another inside the entries.
std::set<std::pair<int64_t, int64_t>> PlainGroupTable(const std::string& bytes) {
  std::set<std::pair<int64_t, int64_t>> pairs;
  if (bytes.size() < 4) return pairs;
  const int64_t words = ct::ReadWord(&bytes[bytes.size() - 4]);
  const int64_t start = static_cast<int64_t>(bytes.size()) - 4 - 4 * words;
  if (words % 2 != 0 || start < 0) return pairs;
  int64_t end = 0;
  for (int64_t i = 0; i < words; i += 2) {
    const int64_t offset = ct::ReadWord(&bytes[start + 4 * i]);
    const int64_t length = ct::ReadWord(&bytes[start + 4 * i + 4]);
    if (offset < end || length <= 0 || offset + length > start) return {};
    pairs.insert({offset, length});
    end = offset + length;
  }
  return pairs;
}

int64_t PlainOpen(const std::string& base, std::vector<Track>& out) {
  std::string files[ct::kFieldCount];
  for (int f = 0; f < ct::kFieldCount; ++f) files[f] = ReadBytes(ct::FieldFileName(base, f));
  std::set<std::pair<int64_t, int64_t>> tables[ct::kFieldCount];
  for (int f = 0; f < ct::kFieldCount; ++f) {
    if (ct::IsGroupField(f)) tables[f] = PlainGroupTable(files[f]);
  }
  const std::string index = ReadBytes(ct::IndexFileName(base));
  int64_t ends[ct::kFieldCount] = {};
  for (size_t p = 0; (p + 1) * 60 <= index.size(); ++p) {
    auto word = [&](size_t i) {
      return static_cast<int32_t>(ct::ReadWord(&index[p * 60 + 4 * i]));
    };
    std::string texts[ct::kFieldCount];
    for (int f = 0; f < ct::kFieldCount; ++f) {
      const int64_t offset = word(f), length = word(8 + f);
      if (length < 0) return static_cast<int64_t>(p);
      if (length == 0) continue;
      if (offset < 0 || offset + length > static_cast<int64_t>(files[f].size())) {
        return static_cast<int64_t>(p);
      }
      if (!ct::IsGroupField(f) && offset != ends[f]) return static_cast<int64_t>(p);
      if (ct::IsGroupField(f) && tables[f].count({offset, length}) == 0) {
        return static_cast<int64_t>(p);
      }
      texts[f] = files[f].substr(offset, length);
    }
    for (int f = 0; f < ct::kFieldCount; ++f) ends[f] += word(8 + f);
    out.push_back({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], word(7), word(6)});
  }
  return -1;
}

// Catalogues of random tracks, from a few records to several slices of the threads' work, with
// empty texts and names repeated in different cases, and damage at random records: the open
// keeps exactly the records the plain open reads, numbered on from RecordCounter, and stops at
// the same record.
TEST_F(OpenIndexTest, OpenAgreesWithThePlainOpen) {
  std::mt19937 random(8);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const kNames[] = {
      "Abba", "ABBA", "abba", "", "Queen", "queen", "\xC3\xF0\xF3\xEF\xEF\xE0"};
  auto name = [&](int pool) {
    const std::string base = kNames[pick(7)];
    return pick(3) == 0 ? base : base + " " + std::to_string(pick(pool));
  };
  for (const int count : {0, 5, 16384, 30001}) {
    SCOPED_TRACE(count);
    std::vector<Track> tracks;
    for (int i = 0; i < count; ++i) {
      tracks.push_back({pick(50) == 0 ? "" : "/m/" + name(1000) + "/" + std::to_string(i) + ".mp3",
                        pick(5) == 0 ? "" : name(100000), name(300), name(2000),
                        pick(2) == 0 ? "" : name(10), name(40), pick(30) - 1, 1900 + pick(150)});
    }
    ct::TagList saved = MakeList(tracks);
    ct::SaveIndex(fakes::Disk(), Path("B"), saved);
    const std::string good = ReadBytes(Path("B.index"));

    std::vector<Track> plain;
    ASSERT_EQ(-1, PlainOpen(Path("B"), plain));
    LateTasks late;
    for (ct::FileSystem* files : {&fakes::Disk(), static_cast<ct::FileSystem*>(&late)}) {
      ct::RecordCounter = 7;
      ct::TagList opened;
      ct::InitTagList(opened);
      ct::OpenIndex(*files, Path("B.index"), opened);
      EXPECT_EQ(plain, Tracks(opened));
      int32_t want_index = 7;
      for (const ct::TagRecord* r = opened.First; r->Next != nullptr; r = r->Next) {
        EXPECT_EQ(want_index++, r->Index);
      }
      EXPECT_EQ(want_index, ct::RecordCounter);
      ct::DisposeTagList(opened);
    }

    for (int trial = 0; count > 0 && trial < 3; ++trial) {
      std::string index = good;
      const size_t at = static_cast<size_t>(pick(count));
      const int f = pick(ct::kFieldCount);
      // A negative or huge word, or an offset moved a little, which keeps most texts inside
      // their files but out of their order.
      const size_t word_at = at * 60 + (pick(2) == 0 ? 32 : 0) + 4 * f;
      const int32_t bad = pick(3) == 0   ? -1 - pick(5)
                          : pick(2) == 0 ? 1 << 30
                                         : static_cast<int32_t>(ct::ReadWord(&index[word_at])) +
                                               (pick(2) == 0 ? 1 : -1);
      index.replace(word_at, 4, W(bad));
      WriteBytes(Path("B.index"), index);
      plain.clear();
      const int64_t stop = PlainOpen(Path("B"), plain);
      ct::TagList damaged;
      ct::InitTagList(damaged);
      try {
        ct::OpenIndex(fakes::Disk(), Path("B.index"), damaged);
        EXPECT_EQ(-1, stop);
      } catch (const ct::Error& e) {
        EXPECT_NE(std::string::npos,
                  std::string(e.what()).find("record " + std::to_string(stop) + " "))
            << e.what();
        EXPECT_EQ(nullptr, damaged.Current->Next);  // on the sentinel after the kept records
      }
      EXPECT_EQ(plain, Tracks(damaged));
    }
  }
  ct::RecordCounter = 0;
}

// Each plain file is first read as far as the last record's text ends, which is all of a file
// the writer made; texts beyond it that records reference are read once a check finds them, in
// whichever slice of the records that is. The open gives what the plain open gives, whose files
// are read whole, and stops at the same record.
TEST_F(OpenIndexTest, TextsBeyondWhereTheLastRecordEndsAreRead) {
  constexpr size_t kLast = 19999;
  std::vector<Track> tracks;
  for (size_t i = 0; i <= kLast; ++i) {
    const std::string n = std::to_string(i);
    tracks.push_back({"/m/folder/" + n + ".mp3", "Title " + n, "Artist " + std::to_string(i % 3),
                      "Album " + std::to_string(i % 5), i % 4 == 0 ? "" : "comment " + n, "Pop", 1,
                      1990});
  }
  ct::TagList saved = MakeList(tracks);
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);
  const std::string good = ReadBytes(Path("B.index"));
  const std::string good_put = ReadBytes(Path("B put"));
  auto offset = [&good](size_t p, int f) {
    return static_cast<int32_t>(ct::ReadWord(&good[p * 60 + 4 * f]));
  };
  // The index with words of records replaced: (position, word number, value).
  auto with = [&good](std::initializer_list<std::tuple<size_t, int, int32_t>> words) {
    std::string index = good;
    for (const auto& [p, word, v] : words) index.replace(p * 60 + 4 * word, 4, W(v));
    return index;
  };
  constexpr int kLength = 8;  // the word of the first length
  const int32_t third_slice = offset(16384, ct::kPathField);
  const struct {
    const char* name;
    std::string index;
    std::string put;
  } kCases[] = {
      {"last path empty, its offset at the start",
       with({{kLast, ct::kPathField, 0}, {kLast, kLength + ct::kPathField, 0}}), good_put},
      {"last path empty, its offset inside the third slice",
       with({{kLast, ct::kPathField, third_slice}, {kLast, kLength + ct::kPathField, 0}}),
       good_put},
      {"a path out of order beyond the bytes read first",
       with({{kLast, ct::kPathField, third_slice},
             {kLast, kLength + ct::kPathField, 0},
             {16390, ct::kPathField, offset(16390, ct::kPathField) + 1}}),
       good_put},
      {"last title of a negative length", with({{kLast, kLength + ct::kTitleField, -1}}), good_put},
      {"last comment at a negative offset", with({{kLast, ct::kCommentField, -1}}), good_put},
      {"last path outside its file", with({{kLast, ct::kPathField, 1 << 30}}), good_put},
      {"a path file longer than its texts", good, good_put + std::string(100000, 'x')},
  };
  LateTasks late;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("B.index"), c.index);
    WriteBytes(Path("B put"), c.put);
    std::vector<Track> plain;
    const int64_t stop = PlainOpen(Path("B"), plain);
    for (ct::FileSystem* files : {&fakes::Disk(), static_cast<ct::FileSystem*>(&late)}) {
      ct::TagList opened;
      ct::InitTagList(opened);
      try {
        ct::OpenIndex(*files, Path("B.index"), opened);
        EXPECT_EQ(-1, stop);
      } catch (const ct::Error& e) {
        EXPECT_NE(std::string::npos,
                  std::string(e.what()).find("record " + std::to_string(stop) + " "))
            << e.what();
      }
      EXPECT_EQ(plain, Tracks(opened));
      ct::DisposeTagList(opened);
    }
  }
}

TEST_F(OpenIndexTest, EmptyTextIgnoresItsOffset) {
  ct::TagList saved = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);
  std::string index = ReadBytes(Path("B.index"));
  index.replace(16, 4, W(-7));  // record 0's empty comment
  WriteBytes(Path("B.index"), index);
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
  EXPECT_EQ(WorkedExample(), Tracks(opened));
}

// Every byte of every file flipped, and every file cut at every length: the open and the field
// trees either succeed or refuse with a message, never read outside what the files hold.
TEST_F(OpenIndexTest, DamagedBytesNeverCrash) {
  const std::vector<Track> tracks = {
      {"/m/a.mp3", "One", "Abba", "Gold", "", "Pop", 1, 1992},
      {"/m/b.mp3", "Two", "Abba", "Live", "rip", "Pop", -1, -1},
      {"/m/c.mp3", "", "Queen", "Gold", "x", "Rock", 2, 1975},
  };
  ct::TagList saved = MakeList(tracks);
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);
  const auto good = DatabaseBytes(Path("B"));
  const auto names = DatabaseFiles(Path("B"));
  auto exercise = [&] {
    ct::TagList opened;
    ct::InitTagList(opened);
    try {
      ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
    } catch (const ct::Error&) {
    }
    fakes::FakeTree tree;
    tree.AddRoot("root");
    for (const char* field : {"genere", "album", "artist"}) {
      try {
        ct::LoadFieldTree(fakes::Disk(), Path("B.index"), tree, field);
      } catch (const ct::Error&) {
      }
    }
    EXPECT_EQ(0, tree.updates_open());
    tree.Walk([&](ct::TreeNode node, int) {
      if (auto* data = dynamic_cast<const ct::TreeData*>(tree.Data(node))) {
        EXPECT_EQ(data->PositionCount, static_cast<int32_t>(data->Positions.size()));
        try {
          ct::ReadStoredTracks(fakes::Disk(), *data);
        } catch (const ct::Error&) {
        }
      }
    });
  };
  for (size_t f = 0; f < names.size(); ++f) {
    for (size_t at = 0; at < good[f].size(); ++at) {
      FlipByte(names[f], at);
      exercise();
      WriteBytes(names[f], good[f]);
      WriteBytes(names[f], good[f].substr(0, at));
      exercise();
      WriteBytes(names[f], good[f]);
    }
  }
}

}  // namespace
}  // namespace dbtest
