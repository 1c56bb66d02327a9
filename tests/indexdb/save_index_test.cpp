#include <cerrno>
#include <functional>

#include "CT/error.h"
#include "db_fixture.h"

namespace dbtest {
namespace {

class SaveIndexTest : public TempDir {};

std::string Record(std::initializer_list<int32_t> words) {
  std::string out;
  for (int32_t w : words) out += W(w);
  return out;
}

TEST_F(SaveIndexTest, WorkedExampleByteForByte) {
  ct::TagList list = MakeList(WorkedExample());
  list.Current = list.First->Next;
  ct::SaveIndex(Path("B"), list);

  const std::vector<std::string> want = {
      "D:\\a.mp3D:\\b.mp3",
      "OneTwo",
      "Abba" + W(2) + W(0) + W(1) + W(0) + W(4) + W(2),
      "Gold" + W(1) + W(0) + "Live" + W(1) + W(1) + W(0) + W(4) + W(12) + W(4) + W(4),
      "rip",
      "Pop" + W(2) + W(0) + W(1) + W(0) + W(3) + W(2),
      Record({0, 0, 0, 0, 0, 0, 1992, 1, 8, 3, 4, 4, 0, 3, 0}) +
          Record({8, 3, 0, 12, 0, 0, -1, -1, 8, 3, 4, 4, 3, 3, 0}),
  };
  const std::vector<size_t> sizes = {16, 6, 28, 44, 3, 27, 120};
  const auto got = DatabaseBytes(Path("B"));
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(DatabaseFiles("B")[i]);
    EXPECT_EQ(sizes[i], got[i].size());
    EXPECT_EQ(want[i], got[i]);
  }
  EXPECT_EQ(std::string("\xC8\x07\x00\x00", 4), got[6].substr(24, 4));
  EXPECT_EQ(list.First, list.Current);
  EXPECT_EQ(SevenNames(), Entries());
}

TEST_F(SaveIndexTest, EmptyOrAbsentCatalogueGivesEmptyFilesAndOneZeroWord) {
  ct::TagList started = MakeList({});
  ct::TagList absent;
  ct::SaveIndex(Path("B"), started);
  ct::SaveIndex(Path("A"), absent);
  for (const char* base : {"A", "B"}) {
    SCOPED_TRACE(base);
    const auto got = DatabaseBytes(Path(base));
    const std::vector<std::string> want = {"", "", W(0), W(0), "", W(0), ""};
    EXPECT_EQ(want, got);
  }
}

TEST_F(SaveIndexTest, SavingAgainReplacesAllSevenFiles) {
  ct::TagList big = MakeList(WorkedExample());
  ct::SaveIndex(Path("B"), big);
  ct::TagList small = MakeList({{"/m/c.mp3", "Три", "Кино", "Звезда", "", "Rock", 3, 1989}});
  ct::SaveIndex(Path("B"), small);
  ct::SaveIndex(Path("fresh"), small);
  EXPECT_EQ(DatabaseBytes(Path("fresh")), DatabaseBytes(Path("B")));
  std::set<std::string> want = SevenNames("B");
  want.merge(SevenNames("fresh"));
  EXPECT_EQ(want, Entries());
}

TEST_F(SaveIndexTest, BaseNameIsUsedUnchanged) {
  ct::TagList list = MakeList(WorkedExample());
  ct::SaveIndex(Path("x.index"), list);
  EXPECT_EQ(SevenNames("x.index"), Entries());
  EXPECT_TRUE(Entries().count("x.index.index"));
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(Path("x.index.index"), opened);
  EXPECT_EQ(WorkedExample(), Tracks(opened));
}

TEST_F(SaveIndexTest, TenRecordsOfOneArtistShareOneEntry) {
  std::vector<Track> tracks;
  for (int i = 0; i < 10; ++i) {
    tracks.push_back({"p" + std::to_string(i), "t", "Abba", "Gold", "", "Pop", i, 1980});
  }
  ct::TagList list = MakeList(tracks);
  ct::SaveIndex(Path("B"), list);
  std::string entry = "Abba" + W(10);
  for (int i = 0; i < 10; ++i) entry += W(i);
  EXPECT_EQ(entry + W(0) + W(4) + W(2), ReadBytes(Path("B artist")));
  const std::string index = ReadBytes(Path("B.index"));
  ASSERT_EQ(600u, index.size());
  for (size_t k = 0; k < 10; ++k) {
    const ct::IndexRecord r = ct::ReadIndexRecord(index.data() + 60 * k);
    EXPECT_EQ(0, r.Offsets[ct::kArtistField]);
    EXPECT_EQ(4, r.Lengths[ct::kArtistField]);
    EXPECT_EQ(static_cast<int32_t>(2 * k), r.Offsets[ct::kPathField]);
  }
}

// An empty title or comment writes nothing and takes the running offset of its file, also after
// a non-empty text of that field.
TEST_F(SaveIndexTest, EmptyPlainTextTakesTheRunningOffset) {
  ct::TagList list = MakeList({{"/a", "One", "A", "L", "rip", "G", 1, 1},
                               {"/b", "", "A", "L", "", "G", 2, 2},
                               {"/c", "Two", "A", "L", "ok", "G", 3, 3}});
  ct::SaveIndex(Path("B"), list);
  EXPECT_EQ("OneTwo", ReadBytes(Path("B name")));
  EXPECT_EQ("ripok", ReadBytes(Path("B comment")));
  const std::string index = ReadBytes(Path("B.index"));
  ASSERT_EQ(180u, index.size());
  const ct::IndexRecord empty = ct::ReadIndexRecord(index.data() + 60);
  EXPECT_EQ(3, empty.Offsets[ct::kTitleField]);
  EXPECT_EQ(0, empty.Lengths[ct::kTitleField]);
  EXPECT_EQ(3, empty.Offsets[ct::kCommentField]);
  EXPECT_EQ(0, empty.Lengths[ct::kCommentField]);
}

// A record with an empty artist, album or genre is in no group, and the group that follows it
// lists only its own records.
TEST_F(SaveIndexTest, EmptyGroupTextJoinsNoGroup) {
  ct::TagList list = MakeList({{"a", "", "X", "L", "", "G", 1, 1},
                               {"b", "", "", "", "", "", 2, 2},
                               {"c", "", "Y", "M", "", "H", 3, 3}});
  ct::SaveIndex(Path("B"), list);
  EXPECT_EQ("X" + W(1) + W(0) + "Y" + W(1) + W(2) + W(0) + W(1) + W(9) + W(1) + W(4),
            ReadBytes(Path("B artist")));
  EXPECT_EQ("G" + W(1) + W(0) + "H" + W(1) + W(2) + W(0) + W(1) + W(9) + W(1) + W(4),
            ReadBytes(Path("B genere")));
  const std::string index = ReadBytes(Path("B.index"));
  const ct::IndexRecord empty = ct::ReadIndexRecord(index.data() + 60);
  for (int f : {ct::kArtistField, ct::kAlbumField, ct::kGenreField}) {
    EXPECT_EQ(0, empty.Offsets[f]);
    EXPECT_EQ(0, empty.Lengths[f]);
  }
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(Path("B.index"), opened);
  EXPECT_EQ(Tracks(list), Tracks(opened));
}

// Stands between the save and the real folder, notes the steps that must come in order, and
// fails one chosen step.
class FailingFolder : public ct::SaveFolder {
 public:
  int fail_create_at = -1;         // the n-th creation (from 0) fails with EACCES
  std::string fail_write_of;       // writes to the file of this name fail with ENOSPC
  std::string fail_sync_of;        // the flush to disk of this file fails with EIO
  std::string fail_replace_of;     // the rename over this name fails with EBUSY
  std::vector<std::string> steps;  // "sync NAME", "replace NAME", "sync folder"

  std::unique_ptr<ct::SaveFile> CreateBeside(const std::string& name, std::string& temp,
                                             int& error) override {
    if (creates_++ == fail_create_at) {
      error = EACCES;
      return nullptr;
    }
    auto file = ct::SystemFolder().CreateBeside(name, temp, error);
    if (!file) return nullptr;
    return std::make_unique<File>(std::move(file), name, *this);
  }
  int Keep(const std::string& name, std::string& backup) override {
    return ct::SystemFolder().Keep(name, backup);
  }
  int Replace(const std::string& temp, const std::string& name) override {
    if (name == fail_replace_of && temp.find(".~mp3shelf-") != std::string::npos &&
        replaces_failed_++ == 0) {
      return EBUSY;
    }
    steps.push_back("replace " + name);
    return ct::SystemFolder().Replace(temp, name);
  }
  void Remove(const std::string& temp) override { ct::SystemFolder().Remove(temp); }
  void SyncFolder(const std::string& name) override {
    steps.push_back("sync folder");
    ct::SystemFolder().SyncFolder(name);
  }

 private:
  struct File : ct::SaveFile {
    File(std::unique_ptr<ct::SaveFile> real, std::string name, FailingFolder& folder)
        : real(std::move(real)), name(std::move(name)), folder(folder) {}
    int Write(std::string_view bytes) override {
      return name == folder.fail_write_of ? ENOSPC : real->Write(bytes);
    }
    int Sync() override {
      folder.steps.push_back("sync " + name);
      const int error = real->Sync();
      return name == folder.fail_sync_of ? EIO : error;
    }
    int Close() override { return real->Close(); }
    std::unique_ptr<ct::SaveFile> real;
    std::string name;
    FailingFolder& folder;
  };
  int creates_ = 0;
  int replaces_failed_ = 0;
};

TEST_F(SaveIndexTest, FailedSaveLeavesEarlierDatabaseAndNoTemporaries) {
  const struct {
    const char* name;
    std::function<void(FailingFolder&)> arm;
    std::string want;  // the message, with "@" standing for the test's folder
  } kCases[] = {
      {"fourth file cannot be made", [](FailingFolder& f) { f.fail_create_at = 3; },
       "Range check error: \"@/B album\". Permission denied"},
      {"write fails", [](FailingFolder& f) { f.fail_write_of = "@/B artist"; },
       "Cannot write file \"@/B artist\". No space left on device"},
      {"flush to disk fails", [](FailingFolder& f) { f.fail_sync_of = "@/B.index"; },
       "Cannot write file \"@/B.index\". Input/output error"},
      {"first rename fails", [](FailingFolder& f) { f.fail_replace_of = "@/B put"; },
       "Cannot replace file \"@/B put\". Device or resource busy"},
      // Three files have replaced theirs by then: they are put back.
      {"fourth rename fails", [](FailingFolder& f) { f.fail_replace_of = "@/B album"; },
       "Cannot replace file \"@/B album\". Device or resource busy"},
  };
  auto at_dir = [this](std::string s) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_);
    return s;
  };
  ct::TagList earlier = MakeList(WorkedExample());
  ct::SaveIndex(Path("B"), earlier);
  const auto before = DatabaseBytes(Path("B"));
  ct::TagList later = MakeList({{"/m/c.mp3", "Три", "Кино", "Звезда", "", "Rock", 3, 1989}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FailingFolder folder;
    c.arm(folder);
    folder.fail_write_of = at_dir(folder.fail_write_of);
    folder.fail_sync_of = at_dir(folder.fail_sync_of);
    folder.fail_replace_of = at_dir(folder.fail_replace_of);
    try {
      ct::SaveIndex(Path("B"), later, folder);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(at_dir(c.want), e.what());
    }
    EXPECT_EQ(before, DatabaseBytes(Path("B")));
    EXPECT_EQ(SevenNames(), Entries());
  }
}

// Every file is on the disk before the first of them replaces its namesake, and the renames are
// handed to the disk after the last.
TEST_F(SaveIndexTest, FilesReachTheDiskBeforeAnyRename) {
  ct::TagList earlier = MakeList(WorkedExample());
  ct::SaveIndex(Path("B"), earlier);
  FailingFolder folder;
  ct::SaveIndex(Path("B"), earlier, folder);
  std::vector<std::string> want;
  for (const std::string& name : DatabaseFiles(Path("B"))) want.push_back("sync " + name);
  for (const std::string& name : DatabaseFiles(Path("B"))) want.push_back("replace " + name);
  want.push_back("sync folder");
  EXPECT_EQ(want, folder.steps);
}

// A first save whose rename fails part-way leaves no database at all, not part of one; and a base
// name near the limit of one file name still saves, the temporary names being short.
TEST_F(SaveIndexTest, FailedFirstSaveLeavesNothingAndLongNamesSave) {
  ct::TagList list = MakeList(WorkedExample());
  FailingFolder folder;
  folder.fail_replace_of = Path("B comment");
  EXPECT_THROW(ct::SaveIndex(Path("B"), list, folder), ct::Error);
  EXPECT_TRUE(Entries().empty());

  const std::string base = Path(std::string(240, 'x'));
  ct::SaveIndex(base, list);
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(base + ".index", opened);
  EXPECT_EQ(Tracks(list), Tracks(opened));
}

TEST_F(SaveIndexTest, FileThatCannotBeMadeIsARangeCheckError) {
  ct::TagList list = MakeList(WorkedExample());
  ct::SaveIndex(Path("B"), list);
  const auto before = DatabaseBytes(Path("B"));
  // A folder where a field file belongs: nothing may be replaced before that is found.
  fs::remove(Path("B album"));
  fs::create_directory(Path("B album"));
  try {
    ct::SaveIndex(Path("B"), list);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Range check error: \"" + Path("B album") + "\". Is a directory", e.what());
  }
  auto after = DatabaseBytes(Path("B"));
  after[3] = before[3];
  EXPECT_EQ(before, after);
  EXPECT_EQ(SevenNames(), Entries());

  EXPECT_THROW(
      {
        try {
          ct::SaveIndex(Path("missing/B"), list);
        } catch (const ct::Error& e) {
          EXPECT_EQ(
              "Range check error: \"" + Path("missing/B put") + "\". No such file or directory",
              e.what());
          throw;
        }
      },
      ct::Error);
  EXPECT_EQ(SevenNames(), Entries());
}

}  // namespace
}  // namespace dbtest
