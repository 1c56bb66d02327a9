// Saves cut short by a kill at any moment, saves and readers at the same time, and what a killed
// save leaves for the next open or save to clear up.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "CT/error.h"
#include "CT/indexdb/field_tree.h"
#include "CT/indexdb/save_journal.h"
#include "db_fixture.h"
#include "fakes/fakes.h"
#include "fakes/file_faults.h"

namespace dbtest {
namespace {

using fakes::FileCall;

// Runs `work` in a child process, which ends with it (exit status 3 for an exception); gives the
// child's wait status.
int InChild(const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
bool ExitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// In a child: the file calls numbered from `kill_at` on (all kinds counted together) kill it
// before they are made; with `no_links`, the file system makes no second names.
void SaveAndDie(const std::string& base, const std::vector<Track>& tracks, int kill_at,
                bool no_links) {
  fakes::FileFaults faults;
  int calls = 0;
  faults.on_call = [&calls, kill_at, no_links](const fakes::FileCallInfo& info, int) {
    if (calls++ == kill_at) raise(SIGKILL);
    return no_links && info.call == FileCall::kLink ? EPERM : 0;
  };
  ct::TagList list = MakeList(tracks);
  ct::SaveIndex(faults, base, list);
}

// The number of file calls `run` makes through the file system it is given, with or without hard
// links.
int CallsOfAClean(const std::function<void(ct::FileSystem&)>& run, bool no_links = false) {
  fakes::FileFaults faults;
  faults.on_call = [no_links](const fakes::FileCallInfo& info, int) {
    return no_links && info.call == FileCall::kLink ? EPERM : 0;
  };
  run(faults);
  int total = 0;
  for (int kind = 0; kind < fakes::kFileCallKinds; ++kind) {
    total += faults.Count(static_cast<FileCall>(kind));
  }
  return total;
}

std::vector<Track> ManyTracks(int count, char letter) {
  std::vector<Track> tracks;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    tracks.push_back({"/m/" + std::string(1, letter) + n + ".mp3", "title " + n,
                      std::string("artist ") + letter + std::to_string(i % 7),
                      "album " + std::to_string(i % 5), i % 3 ? "" : "comment",
                      "genre " + std::string(1, letter), i, 1990 + i});
  }
  return tracks;
}

class CrashSafetyTest : public TempDir {
 protected:
  // Thousands of saves: in memory where the system has a folder there, so that each sync to the
  // disk costs nothing. A kill loses nothing that a sync would have kept: the OS holds it.
  fs::path Root() const override {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                             : TempDir::Root();
  }
  std::vector<Track> OpenTracks(const std::string& base = "B") {
    ct::TagList opened;
    ct::InitTagList(opened);
    ct::OpenIndex(files(), ct::IndexFileName(Path(base)), opened);
    return Tracks(opened);
  }
  void Save(const std::vector<Track>& tracks, const std::string& base = "B") {
    ct::TagList list = MakeList(tracks);
    ct::SaveIndex(files(), Path(base), list);
  }
  // The bytes of the database `tracks` make, saved once under a name of their own.
  std::vector<std::string> BytesOf(const std::vector<Track>& tracks) {
    Save(tracks, "reference");
    auto bytes = DatabaseBytes(Path("reference"));
    for (const std::string& name : DatabaseFiles(Path("reference"))) fs::remove(name);
    fs::remove(Path(LockName("reference")));
    return bytes;
  }
};

// A save killed before any of its file calls, for each in turn, leaves the earlier database or
// the new one once the next open has recovered: never a mix, never a leftover; and from the
// moment it is the new one, a later kill leaves the new one too. The same when the file system
// makes no hard links, and for two versions whose every file has the same size, where only the
// identity of the files tells them apart.
TEST_F(CrashSafetyTest, KillAtEveryCallLeavesOneWholeDatabase) {
  std::vector<Track> same_size = WorkedExample();
  for (Track& t : same_size) {
    for (std::string* text : {&t.path, &t.title, &t.artist, &t.album, &t.comment, &t.genre}) {
      for (char& c : *text) c = c == 'a' ? 'e' : c == 'A' ? 'E' : c;
    }
  }
  const struct {
    const char* name;
    std::vector<Track> earlier, later;
    bool no_links;
  } kCases[] = {
      {"hard links", WorkedExample(), ManyTracks(40, 'x'), false},
      {"no hard links", WorkedExample(), ManyTracks(40, 'x'), true},
      {"same sizes", WorkedExample(), same_size, false},
      {"same sizes, no hard links", WorkedExample(), same_size, true},
      {"first save", {}, ManyTracks(3, 'y'), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool first_save = c.earlier.empty();
    const auto earlier_bytes = BytesOf(c.earlier);
    const auto later_bytes = BytesOf(c.later);
    auto restore = [&] {
      for (const std::string& name : DatabaseFiles(Path("B"))) fs::remove(name);
      if (!first_save) Save(c.earlier);
    };
    restore();
    const int calls = CallsOfAClean(
        [&](ct::FileSystem& files) {
          ct::TagList list = MakeList(c.later);
          ct::SaveIndex(files, Path("B"), list);
        },
        c.no_links);
    bool seen_new = false;
    int olds = 0, news = 0;
    for (int k = 0; k < calls; ++k) {
      SCOPED_TRACE("killed before call " + std::to_string(k));
      restore();
      ASSERT_TRUE(KilledBySigkill(InChild([&] { SaveAndDie(Path("B"), c.later, k, c.no_links); })));
      std::vector<Track> opened;
      try {
        opened = OpenTracks();
      } catch (const ct::Error& e) {
        // Only a first save killed before its index file is in place leaves nothing to open.
        EXPECT_TRUE(first_save) << e.what();
        EXPECT_FALSE(seen_new);
        EXPECT_FALSE(fs::exists(Path("B.index")));
        ++olds;
        continue;
      }
      const auto bytes = DatabaseBytes(Path("B"));
      const bool is_new = bytes == later_bytes;
      EXPECT_TRUE(is_new || bytes == earlier_bytes);
      EXPECT_EQ(is_new ? c.later : c.earlier, opened);
      EXPECT_FALSE(seen_new && !is_new);
      seen_new |= is_new;
      (is_new ? news : olds) += 1;
      EXPECT_EQ(SevenNames(), Entries());
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
  }
}

// A recovery killed in its turn, at any call, leaves it for the next open, which still finds one
// whole database.
TEST_F(CrashSafetyTest, RecoveryKilledAtEveryCallIsFinishedByTheNextOpen) {
  const std::vector<Track> later = ManyTracks(10, 'z');
  const auto earlier_bytes = BytesOf(WorkedExample());
  const auto later_bytes = BytesOf(later);
  for (const bool no_links : {false, true}) {
    SCOPED_TRACE(no_links ? "no hard links" : "hard links");
    Save(WorkedExample());
    const int calls = CallsOfAClean(
        [&](ct::FileSystem& files) {
          ct::TagList list = MakeList(later);
          ct::SaveIndex(files, Path("B"), list);
        },
        no_links);
    int journals = 0;
    for (int k = 0; k < calls; ++k) {
      Save(WorkedExample());
      ASSERT_TRUE(KilledBySigkill(InChild([&] { SaveAndDie(Path("B"), later, k, no_links); })));
      if (!fs::exists(Path(".B.journal"))) continue;
      ++journals;
      // The same kill, then a recovering open killed at each of its calls that change the
      // folder (a kill between two reads changes nothing that a kill at the next one would not).
      std::vector<int> changes;
      {
        fakes::FileFaults faults;
        const Through through(*this, faults);
        faults.logging = true;
        OpenTracks();
        for (size_t i = 0; i < faults.log.size(); ++i) {
          const std::string& call = faults.log[i];
          if (call.rfind("rename", 0) == 0 || call.rfind("remove", 0) == 0 ||
              call.rfind("sync", 0) == 0) {
            changes.push_back(static_cast<int>(i));
          }
        }
        changes.push_back(static_cast<int>(faults.log.size()));
      }
      for (const int j : changes) {
        SCOPED_TRACE("save killed before call " + std::to_string(k) + ", open before call " +
                     std::to_string(j));
        Save(WorkedExample());
        ASSERT_TRUE(KilledBySigkill(InChild([&] { SaveAndDie(Path("B"), later, k, no_links); })));
        const int status = InChild([&] {
          fakes::FileFaults faults;
          const Through through(*this, faults);
          int seen = 0;
          faults.on_call = [&seen, j](const fakes::FileCallInfo&, int) {
            if (seen++ == j) raise(SIGKILL);
            return 0;
          };
          OpenTracks();
        });
        EXPECT_TRUE(KilledBySigkill(status) || ExitedCleanly(status));
        const std::vector<Track> opened = OpenTracks();
        const auto bytes = DatabaseBytes(Path("B"));
        EXPECT_TRUE(bytes == later_bytes || bytes == earlier_bytes);
        EXPECT_EQ(bytes == later_bytes ? later : WorkedExample(), opened);
        EXPECT_EQ(SevenNames(), Entries());
      }
    }
    EXPECT_GT(journals, 0);
  }
}

// A save or a reader that comes while a save renames waits for it to end: the reader sees the
// new database whole, the second save replaces it whole, and both saves succeed.
TEST_F(CrashSafetyTest, SavesAndReadersWaitForASaveInProgress) {
  const std::vector<Track> slow = ManyTracks(30, 's');
  const std::vector<Track> fast = ManyTracks(20, 'f');
  const auto fast_bytes = BytesOf(fast);
  enum class Second { kOpen, kFieldTree, kSave };
  for (const Second second : {Second::kOpen, Second::kFieldTree, Second::kSave}) {
    SCOPED_TRACE(static_cast<int>(second));
    Save(WorkedExample());
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      fakes::FileFaults faults;
      faults.on_call = [&ready](const fakes::FileCallInfo& info, int n) {
        if (info.call == FileCall::kRename) {
          // The journal's rename comes first: from the next, the database's files go.
          if (n == 1 && write(ready[1], "r", 1) != 1) _exit(4);
          usleep(20000);
        }
        return 0;
      };
      ct::TagList list = MakeList(slow);
      try {
        ct::SaveIndex(faults, Path("B"), list);
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    if (second == Second::kOpen) {
      EXPECT_EQ(slow, OpenTracks());
    } else if (second == Second::kFieldTree) {
      fakes::FakeTree tree;
      tree.AddRoot("root");
      ct::LoadFieldTree(files(), Path("B.index"), tree, "genere");
      const auto branch = tree.Children(tree.Children(tree.Roots()[0])[0]);
      ASSERT_EQ(1u, branch.size());
      EXPECT_EQ("genre s", tree.Text(branch[0]));
    } else {
      Save(fast);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(ExitedCleanly(status));
    if (second == Second::kSave) {
      EXPECT_EQ(fast_bytes, DatabaseBytes(Path("B")));
    }
    EXPECT_EQ(SevenNames(), Entries());
  }
}

// What killed saves leave (temporaries, backups, a half-written journal) is removed by the next
// open or save of that name, and never taken for part of the database.
TEST_F(CrashSafetyTest, StaleTemporariesAreRemovedByTheNextOpenOrSave) {
  const ct::DatabaseNames names = ct::NamesOf(Path("B"));
  auto litter = [&names] {
    for (int i = 0; i < ct::kDatabaseFileCount; ++i) {
      WriteBytes(names.temps[i], std::string(100, 'T'));
      WriteBytes(names.backups[i], std::string(50, 'O'));
    }
    WriteBytes(names.journal_temp, "mp3shelf save journal 1\n");
  };
  Save(WorkedExample());
  const auto bytes = DatabaseBytes(Path("B"));
  litter();
  EXPECT_EQ(WorkedExample(), OpenTracks());
  EXPECT_EQ(SevenNames(), Entries());
  EXPECT_EQ(bytes, DatabaseBytes(Path("B")));

  litter();
  Save(ManyTracks(3, 'q'));
  EXPECT_EQ(ManyTracks(3, 'q'), OpenTracks());
  EXPECT_EQ(SevenNames(), Entries());
  // Another database's hidden files in the same folder are not ours to remove.
  litter();
  Save(WorkedExample(), "C");
  EXPECT_TRUE(fs::exists(names.journal_temp));
}

// A journal this program never wrote (damaged, or one of another name copied here) is not acted
// on: the open and the save refuse, naming it, and leave every file as it is.
TEST_F(CrashSafetyTest, ForeignJournalIsRefused) {
  Save(WorkedExample());
  Save(ManyTracks(2, 'c'), "C");
  const auto bytes = DatabaseBytes(Path("B"));
  const ct::DatabaseNames b = ct::NamesOf(Path("B"));
  const ct::DatabaseNames c = ct::NamesOf(Path("C"));
  ct::SaveJournal journal;
  const std::string good = ct::JournalText(b, journal);
  const std::string kJournals[] = {"",
                                   "garbage",
                                   good.substr(0, good.size() - 1),
                                   ct::JournalText(c, journal),
                                   good + "more\n",
                                   std::string(70000, 'x')};
  const std::string want = "Damaged database file \"" + b.journal +
                           "\": it is not the journal of a save of \"" + Path("B.index") + "\".";
  for (const std::string& text : kJournals) {
    SCOPED_TRACE(text.substr(0, 40));
    WriteBytes(b.journal, text);
    try {
      OpenTracks();
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(want, e.what());
    }
    try {
      Save(ManyTracks(5, 'n'));
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(want, e.what());
    }
    EXPECT_EQ(bytes, DatabaseBytes(Path("B")));
  }
}

TEST_F(CrashSafetyTest, JournalNamesEveryFileAndReadsBack) {
  const ct::DatabaseNames names = ct::NamesOf(Path("a\tb\nc\\d \x01"));
  ct::SaveJournal journal;
  for (int i = 0; i < ct::kDatabaseFileCount; ++i) {
    journal.files[i] = {static_cast<ct::SaveJournal::Kept>(i % 3), 2049u + i, 1234567u * i,
                        uint64_t{1} << (i * 5)};
  }
  const std::string text = ct::JournalText(names, journal);
  EXPECT_NE(std::string::npos, text.find("a\\tb\\nc\\\\d \\x01 put\t.a\\tb\\nc\\\\d \\x01.put-new\t"
                                         ".a\\tb\\nc\\\\d \\x01.put-old\tnone\t2049\t0\t1\n"));
  ct::SaveJournal read;
  ASSERT_TRUE(ct::ParseJournal(text, names, read));
  for (int i = 0; i < ct::kDatabaseFileCount; ++i) {
    EXPECT_EQ(journal.files[i].kept, read.files[i].kept);
    EXPECT_EQ(journal.files[i].device, read.files[i].device);
    EXPECT_EQ(journal.files[i].inode, read.files[i].inode);
    EXPECT_EQ(journal.files[i].size, read.files[i].size);
  }
  // Any byte changed makes it another text, which is refused, or the same one read alike.
  for (size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = changed[at] == '7' ? '8' : '7';
    ct::SaveJournal ignored;
    const bool parsed = ct::ParseJournal(changed, names, ignored);
    if (parsed) {
      EXPECT_EQ(changed, ct::JournalText(names, ignored));
    }
  }
  // The hidden names of a long base name keep within one name's 255 bytes.
  const std::string long_last(247, 'L');
  const ct::DatabaseNames long_names = ct::NamesOf("/m/" + long_last);
  EXPECT_EQ("/m/" + long_last + " comment", long_names.files[ct::kCommentField]);
  for (const std::string* hidden : {&long_names.journal_temp, &long_names.lock}) {
    EXPECT_LT(fs::path(*hidden).filename().string().size(), 100u);
  }
  EXPECT_NE(long_names.lock, ct::NamesOf("/m/" + long_last + "M").lock);
}

// A folder where no lock file can be made still lets an open read; a database saved elsewhere,
// with no lock file, opens as before; an open of a missing database makes no lock file.
TEST_F(CrashSafetyTest, ReadOnlyFolderAndForeignDatabasesOpen) {
  Save(WorkedExample());
  fs::remove(Path(LockName()));
  {
    fakes::FileFaults faults;
    const Through through(*this, faults);
    faults.on_call = [](const fakes::FileCallInfo& info, int) {
      return info.call == FileCall::kCreate ? EROFS : 0;
    };
    EXPECT_EQ(WorkedExample(), OpenTracks());
  }
  EXPECT_FALSE(fs::exists(Path(LockName())));
  EXPECT_EQ(WorkedExample(), OpenTracks());
  EXPECT_TRUE(fs::exists(Path(LockName())));

  EXPECT_THROW(OpenTracks("none"), ct::Error);
  EXPECT_FALSE(fs::exists(Path(LockName("none"))));

  // A folder really made read-only, where the OS enforces it (not for root).
  if (geteuid() != 0) {
    fs::remove(Path(LockName()));
    ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
    EXPECT_EQ(WorkedExample(), OpenTracks());
    try {
      Save(WorkedExample());
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ("Range check error: \"" + Path(LockName()) + "\". Permission denied", e.what());
    }
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  }
}

// A save cut short in a folder that has since become read-only is not read as it stands: the
// open says it cannot finish it, and a later open, the folder writable again, does.
TEST_F(CrashSafetyTest, InterruptedSaveInAReadOnlyFolderIsNotRead) {
  Save(WorkedExample());
  const std::vector<Track> later = ManyTracks(12, 'r');
  // Killed after the journal and two of the seven renames.
  int kill_at = -1;
  {
    fakes::FileFaults faults;
    const Through through(*this, faults);
    faults.logging = true;
    Save(later);
    int renames = 0;
    for (size_t i = 0; i < faults.log.size() && kill_at < 0; ++i) {
      if (faults.log[i].rfind("rename", 0) == 0 && ++renames == 4) kill_at = static_cast<int>(i);
    }
  }
  ASSERT_GT(kill_at, 0);
  Save(WorkedExample());
  ASSERT_TRUE(KilledBySigkill(InChild([&] { SaveAndDie(Path("B"), later, kill_at, false); })));
  {
    fakes::FileFaults faults;
    const Through through(*this, faults);
    faults.on_call = [](const fakes::FileCallInfo& info, int) {
      return info.call == FileCall::kRename || info.call == FileCall::kRemove ||
                     info.call == FileCall::kCreate
                 ? EROFS
                 : 0;
    };
    try {
      OpenTracks();
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ("Cannot recover file \"" + Path("B artist") + "\". Read-only file system",
                e.what());
    }
  }
  EXPECT_EQ(later, OpenTracks());
  EXPECT_EQ(SevenNames(), Entries());
}

}  // namespace
}  // namespace dbtest
