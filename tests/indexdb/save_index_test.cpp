#include <cerrno>
#include <functional>

#include "CT/error.h"
#include "db_fixture.h"
#include "fakes/file_faults.h"
#include "fakes/memory_file_system.h"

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
  ct::SaveIndex(fakes::Disk(), Path("B"), list);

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

// The file system the fuzzers save and open through, in memory, takes the same bytes as the disk
// and gives the same tracks back: saved over an earlier database, and opened again.
TEST_F(SaveIndexTest, InMemoryTheSameBytesAsOnTheDisk) {
  fakes::MemoryFileSystem memory;
  memory.MakeFolder(dir_);
  std::vector<Track> later = WorkedExample();
  later.push_back({"/m/c.mp3", "Три", "Кино", "Звезда", "", "Rock", 3, 1989});
  for (const std::vector<Track>& tracks : {WorkedExample(), later}) {
    ct::TagList list = MakeList(tracks);
    ct::SaveIndex(files(), Path("B"), list);
    ct::SaveIndex(memory, Path("B"), list);
    const std::vector<std::string> names = DatabaseFiles(Path("B"));
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(ReadBytes(names[i]), memory.Get(names[i]));
    }
    ct::TagList opened;
    ct::InitTagList(opened);
    ct::OpenIndex(memory, ct::IndexFileName(Path("B")), opened);
    EXPECT_EQ(tracks, Tracks(opened));
  }
  // Nothing of the saves is left beside the database but the lock file.
  for (const char* hidden : {".B.journal", ".B.put-new", ".B.put-old", ".B.index-old"}) {
    EXPECT_FALSE(memory.Exists(Path(hidden))) << hidden;
  }
  EXPECT_TRUE(memory.Exists(Path(".B.lock")));
}

TEST_F(SaveIndexTest, EmptyOrAbsentCatalogueGivesEmptyFilesAndOneZeroWord) {
  ct::TagList started = MakeList({});
  ct::TagList absent;
  ct::SaveIndex(fakes::Disk(), Path("B"), started);
  ct::SaveIndex(fakes::Disk(), Path("A"), absent);
  for (const char* base : {"A", "B"}) {
    SCOPED_TRACE(base);
    const auto got = DatabaseBytes(Path(base));
    const std::vector<std::string> want = {"", "", W(0), W(0), "", W(0), ""};
    EXPECT_EQ(want, got);
  }
}

TEST_F(SaveIndexTest, SavingAgainReplacesAllSevenFiles) {
  ct::TagList big = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), big);
  ct::TagList small = MakeList({{"/m/c.mp3", "Три", "Кино", "Звезда", "", "Rock", 3, 1989}});
  ct::SaveIndex(fakes::Disk(), Path("B"), small);
  ct::SaveIndex(fakes::Disk(), Path("fresh"), small);
  EXPECT_EQ(DatabaseBytes(Path("fresh")), DatabaseBytes(Path("B")));
  std::set<std::string> want = SevenNames("B");
  want.merge(SevenNames("fresh"));
  EXPECT_EQ(want, Entries());
}

TEST_F(SaveIndexTest, BaseNameIsUsedUnchanged) {
  ct::TagList list = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("x.index"), list);
  EXPECT_EQ(SevenNames("x.index"), Entries());
  EXPECT_TRUE(Entries().count("x.index.index"));
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(fakes::Disk(), Path("x.index.index"), opened);
  EXPECT_EQ(WorkedExample(), Tracks(opened));
}

TEST_F(SaveIndexTest, TenRecordsOfOneArtistShareOneEntry) {
  std::vector<Track> tracks;
  for (int i = 0; i < 10; ++i) {
    tracks.push_back({"p" + std::to_string(i), "t", "Abba", "Gold", "", "Pop", i, 1980});
  }
  ct::TagList list = MakeList(tracks);
  ct::SaveIndex(fakes::Disk(), Path("B"), list);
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
  ct::SaveIndex(fakes::Disk(), Path("B"), list);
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
  ct::SaveIndex(fakes::Disk(), Path("B"), list);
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
  ct::OpenIndex(fakes::Disk(), Path("B.index"), opened);
  EXPECT_EQ(Tracks(list), Tracks(opened));
}

using fakes::FileCall;

// Each step of a save that fails leaves the earlier database as it was, with no temporary beside
// it, and the message names the file.
TEST_F(SaveIndexTest, FailedSaveLeavesEarlierDatabaseAndNoTemporaries) {
  // The calls of a save, counted from 0: the lock file is the first file made, the journal is
  // the first file renamed, before the seven.
  const struct {
    const char* name;
    FileCall call;
    int at;
    int error;
    std::string want;  // the message, with "@" standing for the test's folder
  } kCases[] = {
      {"fourth file cannot be made", FileCall::kCreate, 4, EACCES,
       "Range check error: \"@/B album\". Permission denied"},
      {"write fails", FileCall::kWrite, 2, ENOSPC,
       "Cannot write file \"@/B artist\". No space left on device"},
      {"flush to disk fails", FileCall::kSync, 6, EIO,
       "Cannot write file \"@/B.index\". Input/output error"},
      {"journal cannot be written", FileCall::kWrite, 6, ENOSPC,
       "Cannot write file \"@/.B.journal\". No space left on device"},
      {"first rename fails", FileCall::kRename, 1, EBUSY,
       "Cannot replace file \"@/B put\". Device or resource busy"},
      // Three files have replaced theirs by then: they are put back.
      {"fourth rename fails", FileCall::kRename, 4, EBUSY,
       "Cannot replace file \"@/B album\". Device or resource busy"},
      {"renames do not reach the disk", FileCall::kSync, 9, EIO,
       "Cannot replace file \"@/B.index\". Input/output error"},
  };
  auto at_dir = [this](std::string s) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_);
    return s;
  };
  ct::TagList earlier = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), earlier);
  const auto before = DatabaseBytes(Path("B"));
  ct::TagList later = MakeList({{"/m/c.mp3", "Три", "Кино", "Звезда", "", "Rock", 3, 1989}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      fakes::FileFaults faults;
      faults.FailAt(c.call, c.at, c.error);
      try {
        ct::SaveIndex(faults, Path("B"), later);
        ADD_FAILURE() << "no error";
      } catch (const ct::Error& e) {
        EXPECT_EQ(at_dir(c.want), e.what());
      }
    }
    EXPECT_EQ(before, DatabaseBytes(Path("B")));
    EXPECT_EQ(SevenNames(), Entries());
  }
}

// Every file is on the disk before the journal, the journal before the first of them replaces
// its namesake, and the renames before the journal goes.
TEST_F(SaveIndexTest, FilesAndJournalReachTheDiskBeforeAnyRename) {
  ct::TagList earlier = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), earlier);
  fakes::FileFaults faults;
  faults.logging = true;
  ct::SaveIndex(faults, Path("B"), earlier);
  std::vector<std::string> steps;
  for (const std::string& step : faults.log) {
    if (step.rfind("write", 0) != 0 && step.rfind("close", 0) != 0) steps.push_back(step);
  }
  const std::string folder = fs::path(dir_).filename().string();
  std::vector<std::string> want = {"create .B.lock", "lock"};
  const char* kParts[] = {"put", "name", "artist", "album", "comment", "genere", "index"};
  for (const char* part : kParts) want.push_back("create .B." + std::string(part) + "-new");
  for (int i = 0; i < 7; ++i) want.push_back("sync");
  for (size_t i = 0; i < 7; ++i) {
    want.push_back("link " + fs::path(DatabaseFiles("B")[i]).string() + " .B." + kParts[i] +
                   "-old");
  }
  want.insert(want.end(), {"create .B.journal-new", "sync", "rename .B.journal-new .B.journal",
                           "sync " + folder});
  for (size_t i = 0; i < 7; ++i) {
    want.push_back("rename .B." + std::string(kParts[i]) + "-new " + DatabaseFiles("B")[i]);
  }
  want.insert(want.end(), {"sync " + folder, "remove .B.journal"});
  for (const char* part : kParts) want.push_back("remove .B." + std::string(part) + "-old");
  want.push_back("sync " + folder);
  EXPECT_EQ(want, steps);
}

// Where the file system makes no second names, each earlier file is renamed aside just before it
// is replaced, and a rename failing part-way still puts the earlier database back.
TEST_F(SaveIndexTest, WithoutHardLinksTheEarlierFilesAreKeptAside) {
  ct::TagList earlier = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), earlier);
  const auto before = DatabaseBytes(Path("B"));
  ct::TagList later = MakeList({{"/m/c.mp3", "Три", "Кино", "Звезда", "", "Rock", 3, 1989}});
  ct::SaveIndex(fakes::Disk(), Path("new"), later);
  const auto after = DatabaseBytes(Path("new"));
  for (const int error : {EPERM, EXDEV, EMLINK, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    for (const int fail_rename : {-1, 1, 2, 6, 9, 13}) {
      SCOPED_TRACE(fail_rename);
      {
        fakes::FileFaults faults;
        faults.on_call = [error](const fakes::FileCallInfo& info, int) {
          return info.call == FileCall::kLink ? error : 0;
        };
        faults.FailAt(FileCall::kRename, fail_rename, EBUSY);
        if (fail_rename < 0) {
          ct::SaveIndex(faults, Path("B"), later);
        } else {
          EXPECT_THROW(ct::SaveIndex(faults, Path("B"), later), ct::Error);
        }
      }
      EXPECT_EQ(fail_rename < 0 ? after : before, DatabaseBytes(Path("B")));
      std::set<std::string> want = SevenNames("B");
      want.merge(SevenNames("new"));
      EXPECT_EQ(want, Entries());
      ct::SaveIndex(fakes::Disk(), Path("B"), earlier);
    }
  }
}

// A first save whose rename fails part-way leaves no database at all, not part of one; and a base
// name near the limit of one file name still saves, its hidden names being short.
TEST_F(SaveIndexTest, FailedFirstSaveLeavesNothingAndLongNamesSave) {
  ct::TagList list = MakeList(WorkedExample());
  {
    fakes::FileFaults faults;
    faults.FailAt(FileCall::kRename, 5, EBUSY);  // "B comment", after four were renamed
    EXPECT_THROW(ct::SaveIndex(faults, Path("B"), list), ct::Error);
  }
  EXPECT_EQ(std::set<std::string>{LockName()}, Entries());

  const std::string base = Path(std::string(247, 'x'));  // "x... comment" is 255 bytes
  ct::SaveIndex(fakes::Disk(), base, list);
  ct::TagList opened;
  ct::InitTagList(opened);
  ct::OpenIndex(fakes::Disk(), base + ".index", opened);
  EXPECT_EQ(Tracks(list), Tracks(opened));
  size_t hidden = 0;
  for (const std::string& name : Entries()) hidden += name[0] == '.' && name.size() < 100;
  EXPECT_EQ(2u, hidden);  // the two lock files
}

TEST_F(SaveIndexTest, FileThatCannotBeMadeIsARangeCheckError) {
  ct::TagList list = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), list);
  const auto before = DatabaseBytes(Path("B"));
  // A folder where a field file belongs: nothing may be replaced before that is found.
  fs::remove(Path("B album"));
  fs::create_directory(Path("B album"));
  try {
    ct::SaveIndex(fakes::Disk(), Path("B"), list);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Range check error: \"" + Path("B album") + "\". Is a directory", e.what());
  }
  auto after = DatabaseBytes(Path("B"));
  after[3] = before[3];
  EXPECT_EQ(before, after);
  EXPECT_EQ(SevenNames(), Entries());

  // The lock file is the first a save makes; its failure names the database the user chose.
  const struct {
    const char* name;
    std::string base;
    int fault;  // made to fail the lock file's creation, where not 0
    std::string want;
  } kCases[] = {
      {"missing folder", Path("missing/B"), 0,
       "Range check error: \"" + Path("missing/B.index") + "\". No such file or directory"},
      {"read-only folder", Path("C"), EROFS,
       "Range check error: \"" + Path("C.index") + "\". Read-only file system"},
      {"full disk", Path("C"), ENOSPC,
       "Range check error: \"" + Path("C.index") + "\". No space left on device"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::FileFaults faults;
    if (c.fault != 0) faults.FailAt(FileCall::kCreate, 0, c.fault);
    try {
      ct::SaveIndex(faults, c.base, list);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, e.what());
    }
  }
  EXPECT_EQ(SevenNames(), Entries());
}

}  // namespace
}  // namespace dbtest
