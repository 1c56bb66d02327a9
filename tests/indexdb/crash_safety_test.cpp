// Saves cut short by a kill at any moment, saves and readers at the same time, and what a killed
// save leaves for the next open or save to clear up.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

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

// Runs `work` in a child process, the helpers of `test` going through a FileFaults there, that
// stops before each of its file calls until `step` has run
// here, given that call as "<kind> <names' last parts>" ("rename .B.put-new B put"); `step` runs
// once more, given "", after the child has ended. The child exits with what `work` gives, 3 for
// an exception. Gives the child's wait status.
int StepThrough(TempDir& test, const std::function<int()>& work,
                const std::function<void(const std::string& call)>& step) {
  int calls[2], go[2];
  if (pipe(calls) != 0 || pipe(go) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(calls[0]);
    close(go[1]);
    fakes::FileFaults faults;
    const TempDir::Through through(test, faults);
    faults.on_call = [&calls, &go](const fakes::FileCallInfo& info, int) {
      std::string line = fakes::FileCallName(info.call);
      for (const char* name : {info.path, info.to}) {
        if (*name != '\0') line += " " + fs::path(name).filename().string();
      }
      line += '\n';
      char byte;
      if (write(calls[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
          read(go[0], &byte, 1) != 1) {
        _exit(4);
      }
      return 0;
    };
    int result = 3;
    try {
      result = work();
    } catch (...) {
    }
    _exit(result);
  }
  close(calls[1]);
  close(go[0]);
  std::string line;
  for (char c; read(calls[0], &c, 1) == 1;) {
    if (c != '\n') {
      line += c;
      continue;
    }
    step(line);
    line.clear();
    if (write(go[1], "g", 1) != 1) break;
  }
  close(calls[0]);
  close(go[1]);
  step("");
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Whether the system's list of locks shows process `pid` holding a lock on a file, or with
// `waiting`, waiting for one.
bool ListedInLocks(pid_t pid, bool waiting) {
  std::ifstream locks("/proc/locks");
  const std::string wanted = std::to_string(pid);
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 17437 fe:00:10952884 0 EOF", a waiter's with "->" after "1:".
    std::istringstream in(line);
    const std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
    const bool waiter = fields.size() > 1 && fields[1] == "->";
    const size_t holder = waiter ? 5 : 4;
    if (waiter == waiting && fields.size() > holder && fields[holder] == wanted) return true;
  }
  return false;
}

// A child process that StartBeside started, and its exit status once it has ended.
struct Beside {
  pid_t pid = -1;
  bool ended = false;
  int status = 0;

  // What the child's work gave; waits for the child to end.
  int ExitCode() {
    if (!ended && pid > 0) ended = waitpid(pid, &status, 0) == pid;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Starts `work` in a child process and returns once the child has ended or waits for a lock on
// a file. The child exits with what `work` gives, 13 for an exception, whose message it prints.
Beside StartBeside(const std::function<int()>& work) {
  std::fflush(nullptr);
  Beside child;
  child.pid = fork();
  if (child.pid == 0) {
    int result = 13;
    try {
      result = work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    _exit(result);
  }
  while (child.pid > 0 && !ListedInLocks(child.pid, true)) {
    if (waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
      child.ended = true;
      break;
    }
    usleep(100);
  }
  return child;
}

// The steps of a run as FileFaults logs them, those that change the folder or reach the disk.
std::vector<std::string> FolderSteps(const std::vector<std::string>& log) {
  std::vector<std::string> steps;
  for (const std::string& call : log) {
    for (const char* kind : {"rename ", "remove ", "link ", "sync "}) {
      if (call.rfind(kind, 0) == 0) steps.push_back(call);
    }
  }
  return steps;
}

// The logged renames or removals of base B's hidden files `-<kind>` of the database files from
// number `first` up to `last`: "rename .B.put-old B put" when `into_place`, else "remove
// .B.put-old".
std::vector<std::string> HiddenSteps(const char* kind, int first, int last, bool into_place) {
  static const char* const kParts[] = {"put",     "name",   "artist", "album",
                                       "comment", "genere", "index"};
  const std::vector<std::string> files = DatabaseFiles("B");
  std::vector<std::string> steps;
  for (int i = first; i < last; ++i) {
    const std::string hidden = ".B." + std::string(kParts[i]) + "-" + kind;
    steps.push_back(into_place ? "rename " + hidden + " " + files[static_cast<size_t>(i)]
                               : "remove " + hidden);
  }
  return steps;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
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
  // Whether this system's list of locks shows who waits for one, which the stepped tests watch.
  bool LocksAreListed() {
    const int fd = open(Path(LockName()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const bool listed = fd >= 0 && flock(fd, LOCK_SH) == 0 && ListedInLocks(getpid(), false);
    if (fd >= 0) close(fd);
    return listed;
  }
  // The two databases the stepped tests go between: 10 tracks and 30, both with the group
  // "album 0" at positions 0 and 5. LearnViews notes what each reader gives of each, and leaves
  // the earlier one saved.
  const std::vector<Track> earlier_ = ManyTracks(10, 'e');
  const std::vector<Track> later_ = ManyTracks(30, 'l');
  enum Reader { kOpen, kFieldTree, kStoredGroup, kReaders };
  static std::string ReaderName(int reader) {
    static const char* const kNames[] = {"an open", "a field-tree load", "a stored-group read"};
    return reader >= 0 && reader < kReaders ? kNames[reader] : "a save";
  }
  enum Seen { kSawEarlier = 10, kSawLater = 11, kSawOther = 12 };
  std::string earlier_views_[kReaders], later_views_[kReaders];
  void LearnViews() {
    Save(later_);
    for (int r = 0; r < kReaders; ++r) later_views_[r] = View(r);
    Save(earlier_);
    for (int r = 0; r < kReaders; ++r) earlier_views_[r] = View(r);
  }
  // What a reader gives of B: the tracks of an open, the groups of the artist tree, the tracks
  // of the stored group "album 0" at positions 0 and 5.
  std::string View(int reader) {
    std::ostringstream out;
    if (reader == kOpen) {
      for (const Track& t : OpenTracks()) out << t << '\n';
    } else if (reader == kFieldTree) {
      fakes::FakeTree tree;
      tree.AddRoot("root");
      ct::LoadFieldTree(files(), Path("B.index"), tree, "artist");
      for (ct::TreeNode group : tree.Children(tree.Children(tree.Roots()[0])[0])) {
        out << tree.Text(group);
        for (int32_t p : dynamic_cast<const ct::TreeData*>(tree.Data(group))->Positions) {
          out << ' ' << p;
        }
        out << '\n';
      }
    } else {
      ct::TreeData data;
      data.FieldName = "album";
      data.IndexFile = Path("B.index");
      data.GroupName = "album 0";
      data.GroupOffset = 0;
      data.Positions = {0, 5};
      data.PositionCount = 2;
      for (const Track& t : Tracks(ct::ReadStoredTracks(files(), data))) out << t << '\n';
    }
    return out.str();
  }
  // Which of the two databases the reader gave whole, if either.
  int ReadAndCompare(int reader) {
    const std::string seen = View(reader);
    return seen == later_views_[reader]     ? kSawLater
           : seen == earlier_views_[reader] ? kSawEarlier
                                            : kSawOther;
  }
  // Saves `earlier`, then `later` in a save killed just before its rename number `kill_at`
  // (counted from 0, the journal's rename first), its rename number `fail_at` failing.
  void KillASaveAtRename(const std::vector<Track>& earlier, const std::vector<Track>& later,
                         int kill_at, int fail_at = -1) {
    Save(earlier);
    ASSERT_TRUE(KilledBySigkill(InChild([&] {
      fakes::FileFaults faults;
      const Through through(*this, faults);
      faults.on_call = [kill_at, fail_at](const fakes::FileCallInfo& info, int n) {
        if (info.call != FileCall::kRename) return 0;
        if (n == kill_at) raise(SIGKILL);
        return n == fail_at ? EBUSY : 0;
      };
      Save(later);
    })));
    ASSERT_TRUE(fs::exists(Path(".B.journal")));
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

// Where flock is refused, a save killed before any of its calls leaves one whole database too,
// and its lock-owner file is taken over by the next open. The one moment that leaves a lock-owner
// file naming no one is the kill between its making and its one write: the open refuses it then,
// saying to remove it, and once it is removed finds one whole database as well.
TEST_F(CrashSafetyTest, KillAtEveryCallWhereFlockIsRefusedLeavesOneWholeDatabase) {
  const std::vector<Track> later = ManyTracks(40, 'x');
  const auto earlier_bytes = BytesOf(WorkedExample());
  const auto later_bytes = BytesOf(later);
  const std::string lock_owner = ct::NamesOf(Path("B")).lock_owner;
  // Pauses end at once: a holder that cannot be told gone is refused without waiting.
  auto no_flock = [](const fakes::FileCallInfo& info) {
    return info.call == FileCall::kLock ? ENOLCK : info.call == FileCall::kSleep ? EINTR : 0;
  };
  int calls = 0;
  {
    Save(WorkedExample());
    fakes::FileFaults faults;
    faults.on_call = [&](const fakes::FileCallInfo& info, int) { return no_flock(info); };
    ct::TagList list = MakeList(later);
    ct::SaveIndex(faults, Path("B"), list);
    for (int kind = 0; kind < fakes::kFileCallKinds; ++kind) {
      calls += faults.Count(static_cast<FileCall>(kind));
    }
  }
  int olds = 0, news = 0, unnamed = 0;
  for (int k = 0; k < calls; ++k) {
    SCOPED_TRACE("killed before call " + std::to_string(k));
    Save(WorkedExample());
    ASSERT_TRUE(KilledBySigkill(InChild([&] {
      fakes::FileFaults faults;
      int made = 0;
      faults.on_call = [&](const fakes::FileCallInfo& info, int) {
        if (made++ == k) raise(SIGKILL);
        return no_flock(info);
      };
      ct::TagList list = MakeList(later);
      ct::SaveIndex(faults, Path("B"), list);
    })));
    fakes::FileFaults faults;
    const Through through(*this, faults);
    faults.on_call = [&](const fakes::FileCallInfo& info, int) { return no_flock(info); };
    std::vector<Track> opened;
    try {
      opened = OpenTracks();
    } catch (const ct::Error& e) {
      EXPECT_EQ("Cannot lock file \"" + lock_owner +
                    "\". It names no process that holds it: remove it once no program uses the "
                    "database",
                e.what());
      EXPECT_EQ("", ReadBytes(lock_owner));
      ++unnamed;
      fs::remove(lock_owner);
      opened = OpenTracks();
    }
    const auto bytes = DatabaseBytes(Path("B"));
    const bool is_new = bytes == later_bytes;
    EXPECT_TRUE(is_new || bytes == earlier_bytes);
    EXPECT_EQ(is_new ? later : WorkedExample(), opened);
    (is_new ? news : olds) += 1;
    EXPECT_EQ(SevenNames(), Entries());
  }
  EXPECT_EQ(1, unnamed);
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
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

// Readers of every kind, and a second save, started at every step of a save (before and after
// each of its calls) and of an open that recovers a save cut short: each reader sees one whole
// database, the earlier one only before the save holds its lock and the new one from then on, and
// a second save waits and replaces it whole.
TEST_F(CrashSafetyTest, ReadersAndSavesAtEveryStepOfASaveSeeOneWholeDatabase) {
  if (!LocksAreListed()) GTEST_SKIP() << "no list of the locks held and waited for";
  LearnViews();
  const std::vector<Track> third = ManyTracks(20, 't');
  const auto later_bytes = BytesOf(later_);
  const auto third_bytes = BytesOf(third);
  // What starts beside the run at each step.
  enum class Others { kReaders, kSaves, kReadersOnceLocked };
  const struct {
    const char* name;
    std::function<void()> setup;
    std::function<int()> run;  // stepped through; 0 when it did what it should
    Others others;
  } kCases[] = {
      {"readers during a save", [&] { Save(earlier_); },
       [&] {
         Save(later_);
         return 0;
       },
       Others::kReaders},
      {"saves during a save", [&] { Save(earlier_); },
       [&] {
         Save(later_);
         return 0;
       },
       Others::kSaves},
      // Killed after the journal and three of the seven renames. A reader that comes before the
      // open has its lock finishes the save itself.
      {"readers during a recovering open", [&] { KillASaveAtRename(earlier_, later_, 4); },
       [&] { return OpenTracks() == later_ ? 0 : 1; }, Others::kReadersOnceLocked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.setup();
    struct Started {
      Beside child;
      int reader;        // -1: a save
      std::string step;  // the run's next call when it started
      bool may_see_earlier;
    };
    std::vector<Started> started;
    bool locked = false;  // the run holds the lock: whoever comes now waits for it
    const int status = StepThrough(*this, c.run, [&](const std::string& call) {
      if (c.others == Others::kSaves) {
        started.push_back({StartBeside([&] {
                             Save(third);
                             return 0;
                           }),
                           -1, call, true});
      } else if (locked || c.others == Others::kReaders) {
        for (int r = 0; r < kReaders; ++r) {
          started.push_back(
              {StartBeside([this, r] { return ReadAndCompare(r); }), r, call, !locked});
        }
      }
      locked |= call == "lock";
    });
    EXPECT_TRUE(ExitedCleanly(status));
    for (Started& s : started) {
      SCOPED_TRACE(ReaderName(s.reader) + " started before \"" + s.step + "\"");
      const int seen = s.child.ExitCode();
      if (s.reader < 0) {
        EXPECT_EQ(0, seen);
      } else if (!(s.may_see_earlier && seen == kSawEarlier)) {
        EXPECT_EQ(kSawLater, seen);
      }
    }
    EXPECT_EQ(c.others == Others::kSaves ? third_bytes : later_bytes, DatabaseBytes(Path("B")));
    EXPECT_EQ(SevenNames(), Entries());
  }
}

// A save that comes at any one step of a reader (before and after each of its calls) waits for
// the reader to end, unless the reader has yet to take its lock: the reader sees one whole
// database. The save goes from the larger database to the smaller, whose index file cannot
// hold the larger one's groups.
TEST_F(CrashSafetyTest, ASaveAtAnyStepOfAReaderLeavesItOneWholeDatabase) {
  if (!LocksAreListed()) GTEST_SKIP() << "no list of the locks held and waited for";
  LearnViews();
  for (int r = 0; r < kReaders; ++r) {
    SCOPED_TRACE(ReaderName(r));
    int steps = 0;
    Save(later_);
    const int clean = StepThrough(
        *this, [this, r] { return ReadAndCompare(r); }, [&steps](const std::string&) { ++steps; });
    ASSERT_TRUE(WIFEXITED(clean));
    ASSERT_EQ(kSawLater, WEXITSTATUS(clean));
    for (int k = 0; k < steps; ++k) {
      Save(later_);
      std::string at;
      Beside save;
      const int status = StepThrough(
          *this, [this, r] { return ReadAndCompare(r); },
          [&, step = 0](const std::string& call) mutable {
            if (step++ != k) return;
            at = call;
            save = StartBeside([this] {
              Save(earlier_);
              return 0;
            });
          });
      SCOPED_TRACE("the save came before \"" + at + "\"");
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_TRUE(WEXITSTATUS(status) == kSawEarlier || WEXITSTATUS(status) == kSawLater)
          << "the reader gave " << WEXITSTATUS(status);
      EXPECT_EQ(0, save.ExitCode());
      EXPECT_EQ(earlier_, OpenTracks());
      EXPECT_EQ(SevenNames(), Entries());
    }
  }
}

// A failed save that undoes itself, and a recovery that finishes or undoes a save cut short:
// the renames reach the disk before the journal goes, whose removal decides which database a
// crash leaves, and the folder's last change reaches it too.
TEST_F(CrashSafetyTest, RenamesReachTheDiskBeforeTheJournalGoes) {
  const std::vector<Track> later = ManyTracks(10, 'u');
  const std::string sync = "sync " + fs::path(dir_).filename().string();
  const std::vector<std::string> journal_goes = {sync, "remove .B.journal"};
  const struct {
    const char* name;
    std::function<void()> setup;
    // Logs what is to be compared, under `faults`.
    std::function<void(fakes::FileFaults& faults)> run;
    std::vector<Track> after;
    std::vector<std::string> want;
  } kCases[] = {
      // Three files have replaced theirs when the fourth rename fails.
      {"a failed save puts the earlier files back", [&] { Save(WorkedExample()); },
       [&](fakes::FileFaults& faults) {
         faults.on_call = [&faults](const fakes::FileCallInfo& info, int n) {
           if (info.call != FileCall::kRename || n != 4) return 0;
           faults.logging = true;
           return EBUSY;
         };
         EXPECT_THROW(Save(later), ct::Error);
       },
       WorkedExample(),
       Joined({HiddenSteps("new", 3, 7, false),
               HiddenSteps("old", 0, 3, true),
               journal_goes,
               HiddenSteps("old", 3, 7, false),
               {sync}})},
      // Each earlier file is renamed aside before its replacement: the fourth is aside.
      {"a failed save without hard links puts the earlier files back",
       [&] { Save(WorkedExample()); },
       [&](fakes::FileFaults& faults) {
         faults.on_call = [&faults](const fakes::FileCallInfo& info, int n) {
           if (info.call == FileCall::kLink) return EPERM;
           if (info.call != FileCall::kRename || n != 8) return 0;
           faults.logging = true;
           return EBUSY;
         };
         EXPECT_THROW(Save(later), ct::Error);
       },
       WorkedExample(),
       Joined({HiddenSteps("new", 3, 7, false),
               HiddenSteps("old", 0, 4, true),
               journal_goes,
               {sync}})},
      {"a recovery finishes a save cut short after three renames",
       [&] { KillASaveAtRename(WorkedExample(), later, 4); },
       [&](fakes::FileFaults& faults) {
         faults.logging = true;
         OpenTracks();
       },
       later,
       Joined({HiddenSteps("new", 3, 7, true),
               journal_goes,
               HiddenSteps("old", 0, 7, false),
               {sync}})},
      // The save's own undoing had removed its new files when it was killed.
      {"a recovery undoes a save cut short while it undid itself",
       [&] { KillASaveAtRename(WorkedExample(), later, 5, 4); },
       [&](fakes::FileFaults& faults) {
         faults.logging = true;
         OpenTracks();
       },
       WorkedExample(),
       Joined({HiddenSteps("old", 0, 3, true),
               journal_goes,
               HiddenSteps("old", 3, 7, false),
               {sync}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.setup();
    std::vector<std::string> steps;
    {
      fakes::FileFaults faults;
      const Through through(*this, faults);
      c.run(faults);
      steps = FolderSteps(faults.log);
    }
    EXPECT_EQ(c.want, steps);
    EXPECT_EQ(c.after, OpenTracks());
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

// In a folder that every user may write, with the sticky bit (as the system's temporary folder),
// others cannot remove our files but can plant files of our hidden names beside them. A journal
// that carries our files' identities (one of them wrong, so that the save would be undone from
// the planted backups) is acted on only when it is ours and no one else may write it, with our
// own backups: anything else is refused, naming the file and saying what to do, and no file is
// renamed or removed. Another user's temporaries without a journal are left alone by an open,
// which reads the database, and refused by a save, whose own files they are in the way of.
TEST_F(CrashSafetyTest, OthersFilesBesideTheDatabaseAreNeverActedOn) {
  constexpr int kOther = 12345;  // a user id no test runs as
  const bool root = geteuid() == 0;
  const std::string kTheirs =
      "It belongs to another user: that user or the administrator must remove it, or save the "
      "database under another name";
  const std::string kWritable =
      "Others than its owner may write it, so it cannot be trusted: remove it, or save the "
      "database under another name";
  const struct {
    const char* name;
    bool journal;
    int journal_owner;  // -1: ours
    mode_t journal_mode;
    int planted_owner;    // of the backups, or of the temporaries without a journal
    const char* refused;  // the file named, "" for an open that reads the database
    const std::string& why;
  } kCases[] = {
      {"another's journal and backups", true, kOther, 0644, kOther, ".B.journal", kTheirs},
      {"our journal, which all may write", true, -1, 0666, -1, ".B.journal", kWritable},
      {"our journal, which the group may write", true, -1, 0664, -1, ".B.journal", kWritable},
      {"our journal, another's backups", true, -1, 0644, kOther, ".B.put-old", kTheirs},
      {"another's temporaries", false, -1, 0, kOther, "", kTheirs},
  };
  const fs::path shared = Path("shared");
  fs::create_directory(shared);
  ASSERT_EQ(0, chmod(shared.c_str(), 01777));
  const std::string base = "shared/B";
  const ct::DatabaseNames names = ct::NamesOf(Path(base));
  for (const auto& c : kCases) {
    if ((c.journal_owner >= 0 || c.planted_owner >= 0) && !root) continue;
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(shared)) fs::remove(e.path());
    Save(WorkedExample(), base);
    const auto bytes = DatabaseBytes(Path(base));
    auto plant = [](const std::string& path, const std::string& text, int owner, mode_t mode) {
      WriteBytes(path, text);
      ASSERT_EQ(0, chmod(path.c_str(), mode));
      if (owner >= 0) {
        ASSERT_EQ(0, chown(path.c_str(), owner, owner));
      }
    };
    ct::SaveJournal journal;
    for (int i = 0; i < ct::kDatabaseFileCount; ++i) {
      struct stat st;
      ASSERT_EQ(0, stat(names.files[i].c_str(), &st));
      journal.files[i] = {ct::SaveJournal::Kept::kLinked, static_cast<uint64_t>(st.st_dev),
                          static_cast<uint64_t>(st.st_ino) + (i == 3 ? 1 : 0),
                          static_cast<uint64_t>(st.st_size)};
      const std::string& planted = c.journal ? names.backups[i] : names.temps[i];
      plant(planted, "planted " + std::to_string(i), c.planted_owner, 0644);
    }
    if (c.journal) {
      plant(names.journal, ct::JournalText(names, journal), c.journal_owner, c.journal_mode);
    }
    std::map<std::string, std::string> left;
    for (const auto& e : fs::directory_iterator(shared)) left[e.path()] = ReadBytes(e.path());

    const std::string want =
        std::string("Cannot recover file \"") + Path("shared/") + c.refused + "\". " + c.why;
    if (*c.refused == '\0') {
      EXPECT_EQ(WorkedExample(), OpenTracks(base));
    } else {
      try {
        OpenTracks(base);
        ADD_FAILURE() << "no error";
      } catch (const ct::Error& e) {
        EXPECT_EQ(want, e.what());
      }
    }
    try {
      Save(ManyTracks(5, 'n'), base);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      if (*c.refused != '\0') {
        EXPECT_EQ(want, e.what());
      } else {
        EXPECT_EQ("Cannot recover file \"" + names.temps[0] + "\". " + c.why, e.what());
      }
    }
    EXPECT_EQ(bytes, DatabaseBytes(Path(base)));
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(shared)) now[e.path()] = ReadBytes(e.path());
    EXPECT_EQ(left, now);
  }
  if (!root) GTEST_SKIP() << "the files of another user need root to be made";
}

// With a umask that lets the group write (the usual one of user private groups), the journal is
// still made so that only its owner may write it, and a save cut short is recovered as ever.
TEST_F(CrashSafetyTest, TheJournalIsPrivateWhateverTheUmask) {
  const mode_t before = umask(002);
  const std::vector<Track> later = ManyTracks(7, 'g');
  KillASaveAtRename(WorkedExample(), later, 3);
  struct stat st;
  EXPECT_EQ(0, stat(Path(".B.journal").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  EXPECT_EQ(later, OpenTracks());
  EXPECT_EQ(SevenNames(), Entries());
  umask(before);
}

// The text of a lock-owner file naming `holder`.
std::string OwnerText(const ct::ProcessName& holder) {
  return "mp3shelf lock 1\n" + holder.host + "\n" + holder.boot + "\n" +
         std::to_string(holder.pid) + "\t" + std::to_string(holder.start) + "\n";
}

// A process id that no process has any more.
int64_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Where the file system refuses flock, the lock-owner file, made exclusively and naming this
// process, is the lock of saves and readers alike, and goes with them. One whose holder still
// runs is waited for; one of a holder gone from this boot of this host (a killed save) is taken
// over; one whose holder cannot be told to be gone is refused after a while, naming it and saying
// what to do, with nothing touched. Where it cannot be made either, a save fails and an open
// reads without a lock.
TEST_F(CrashSafetyTest, WhereFlockIsRefusedALockOwnerFileIsTheLock) {
  const ct::DatabaseNames names = ct::NamesOf(Path("B"));
  const ct::ProcessName me = fakes::Disk().ThisProcess();
  auto no_flock = [](fakes::FileFaults& faults,
                     std::function<int(const fakes::FileCallInfo&)> more) {
    faults.on_call = [more](const fakes::FileCallInfo& info, int) {
      if (info.call == FileCall::kLock) return ENOLCK;
      return more ? more(info) : 0;
    };
  };
  {
    SCOPED_TRACE("held while a save and an open run");
    fakes::FileFaults faults;
    const Through through(*this, faults);
    std::vector<std::string> seen;
    no_flock(faults, [&](const fakes::FileCallInfo& info) {
      if (info.call == FileCall::kRename || info.path == Path("B.index")) {
        seen.push_back(ReadBytes(names.lock_owner));
      }
      return 0;
    });
    Save(WorkedExample());
    EXPECT_EQ(WorkedExample(), OpenTracks());
    ASSERT_FALSE(seen.empty());
    for (const std::string& text : seen) EXPECT_EQ(OwnerText(me), text);
    EXPECT_EQ(SevenNames(), Entries());
  }
  {
    SCOPED_TRACE("let go of by a failed open and save");
    WriteBytes(names.journal, "no journal of ours");
    fakes::FileFaults faults;
    const Through through(*this, faults);
    no_flock(faults, nullptr);
    EXPECT_THROW(OpenTracks(), ct::Error);
    EXPECT_THROW(Save(ManyTracks(2, 'd')), ct::Error);
    EXPECT_FALSE(fs::exists(names.lock_owner));
    fs::remove(names.lock_owner);  // else the later saves would wait for this process for good
    fs::remove(names.journal);
  }
  {
    SCOPED_TRACE("a killed save's");
    const std::vector<Track> later = ManyTracks(8, 'k');
    ASSERT_TRUE(KilledBySigkill(InChild([&] {
      fakes::FileFaults faults;
      const Through through(*this, faults);
      no_flock(faults, [](const fakes::FileCallInfo& info) {
        if (info.call == FileCall::kRename && fs::path(info.path).filename() == ".B.artist-new") {
          raise(SIGKILL);
        }
        return 0;
      });
      Save(later);
    })));
    ASSERT_TRUE(fs::exists(names.lock_owner));
    ASSERT_TRUE(fs::exists(names.journal));
    fakes::FileFaults faults;
    const Through through(*this, faults);
    no_flock(faults, nullptr);
    EXPECT_EQ(later, OpenTracks());
    EXPECT_EQ(SevenNames(), Entries());
  }
  {
    SCOPED_TRACE("a holder that runs");
    WriteBytes(names.lock_owner, OwnerText(me));
    fakes::FileFaults faults;
    const Through through(*this, faults);
    int sleeps = 0;
    no_flock(faults, [&](const fakes::FileCallInfo& info) {
      // The holder lets go after a few looks.
      if (info.call == FileCall::kSleep && ++sleeps == 3) fs::remove(names.lock_owner);
      return 0;
    });
    Save(WorkedExample());
    EXPECT_EQ(3, sleeps);
    EXPECT_EQ(SevenNames(), Entries());
  }
  ct::ProcessName elsewhere = me;
  elsewhere.host = "elsewhere";
  ct::ProcessName ended = me;
  ended.pid = EndedProcess();
  ended.start = 0;
  const struct {
    const char* name;
    std::string text;
    bool theirs;
    std::string why;
  } kUnknown[] = {
      {"another machine's", OwnerText(elsewhere), false,
       "It is held by process " + std::to_string(me.pid) +
           " of \"elsewhere\" on another machine, or before a restart: remove it once no program "
           "there uses the database"},
      {"one half written", "", false,
       "It names no process that holds it: remove it once no program uses the database"},
      {"another user's ended process's", OwnerText(ended), true,
       "It belongs to another user, whose process " + std::to_string(ended.pid) +
           " has ended: that user or the administrator must remove it"},
  };
  const auto bytes = DatabaseBytes(Path("B"));
  for (const auto& c : kUnknown) {
    if (c.theirs && geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    WriteBytes(names.lock_owner, c.text);
    if (c.theirs) {
      ASSERT_EQ(0, chown(names.lock_owner.c_str(), 12345, 12345));
    }
    fakes::FileFaults faults;
    const Through through(*this, faults);
    // Every pause ends at once: the waiting is counted, not timed.
    no_flock(faults, [](const fakes::FileCallInfo& info) {
      return info.call == FileCall::kSleep ? EINTR : 0;
    });
    for (const bool save : {true, false}) {
      try {
        save ? Save(ManyTracks(3, 'u')) : (void)OpenTracks();
        ADD_FAILURE() << "no error";
      } catch (const ct::Error& e) {
        EXPECT_EQ("Cannot lock file \"" + names.lock_owner + "\". " + c.why, e.what());
      }
    }
    EXPECT_GE(faults.Count(FileCall::kSleep), 100);
    EXPECT_EQ(bytes, DatabaseBytes(Path("B")));
    EXPECT_EQ(c.text, ReadBytes(names.lock_owner));
    fs::remove(names.lock_owner);
  }
  {
    SCOPED_TRACE("no lock at all");
    fakes::FileFaults faults;
    const Through through(*this, faults);
    no_flock(faults, [&](const fakes::FileCallInfo& info) {
      return info.path == names.lock_owner ? EACCES : 0;
    });
    try {
      Save(ManyTracks(3, 'n'));
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ("Cannot lock file \"" + names.lock_owner + "\". Permission denied", e.what());
    }
    EXPECT_EQ(WorkedExample(), OpenTracks());
    EXPECT_EQ(bytes, DatabaseBytes(Path("B")));
  }
}

// Two saves and a reader where flock is refused, at the worst moment: the reader and the second
// save come while the first save is paused between two of its renames. The lock-owner file
// makes them wait until it is done (each is seen to pause, or else to have finished): the reader
// reads one whole database, the second save replaces the first's whole, and nothing is left
// beside them.
TEST_F(CrashSafetyTest, WhereFlockIsRefusedTwoSavesAndAReaderFollowOneAnother) {
  const std::vector<Track> first = ManyTracks(9, 'f');
  const std::vector<Track> second = ManyTracks(4, 's');
  const std::vector<std::string> second_bytes = BytesOf(second);
  Save(ManyTracks(6, 'e'));
  std::mutex mutex;
  std::condition_variable changed;
  bool paused = false, resume = false;
  int waiting = 0, done = 0;  // of the reader and the second save
  auto actor = [&](fakes::FileFaults& faults, bool pauses) {
    faults.on_call = [&, pauses](const fakes::FileCallInfo& info, int n) {
      if (info.call == FileCall::kLock) return ENOLCK;
      std::unique_lock<std::mutex> hold(mutex);
      if (pauses && info.call == FileCall::kRename && n == 2) {
        paused = true;
        changed.notify_all();
        changed.wait(hold, [&] { return resume; });
      } else if (!pauses && info.call == FileCall::kSleep && n == 0) {
        ++waiting;
        changed.notify_all();
      }
      return 0;
    };
  };
  fakes::FileFaults a, b, r;
  actor(a, true);
  actor(b, false);
  actor(r, false);
  std::string save_errors;
  std::thread first_save([&] {
    ct::TagList list = MakeList(first);
    try {
      ct::SaveIndex(a, Path("B"), list);
    } catch (const ct::Error& e) {
      const std::lock_guard<std::mutex> hold(mutex);
      save_errors += e.what();
    }
  });
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return paused; });
  }
  std::vector<Track> read;
  std::string read_error;
  std::thread reader([&] {
    ct::TagList list;
    ct::InitTagList(list);
    try {
      ct::OpenIndex(r, Path("B.index"), list);
      read = Tracks(list);
    } catch (const ct::Error& e) {
      read_error = e.what();
    }
    const std::lock_guard<std::mutex> hold(mutex);
    ++done;
    changed.notify_all();
  });
  std::thread second_save([&] {
    ct::TagList list = MakeList(second);
    std::string error;
    try {
      ct::SaveIndex(b, Path("B"), list);
    } catch (const ct::Error& e) {
      error = e.what();
    }
    const std::lock_guard<std::mutex> hold(mutex);
    save_errors += error;
    ++done;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return waiting + done == 2; });
    resume = true;
    changed.notify_all();
  }
  first_save.join();
  reader.join();
  second_save.join();
  EXPECT_EQ("", read_error);
  EXPECT_EQ("", save_errors);
  EXPECT_TRUE(read == first || read == second) << read.size() << " tracks read";
  EXPECT_EQ(second_bytes, DatabaseBytes(Path("B")));
  EXPECT_EQ(SevenNames(), Entries());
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
// open says it cannot finish it, and a later open, the folder writable again, does. The lock file
// that the save made still opens there (for reading); where flock is refused as well, no lock at
// all can be had, and nothing is recovered.
TEST_F(CrashSafetyTest, InterruptedSaveInAReadOnlyFolderIsNotRead) {
  const std::vector<Track> later = ManyTracks(12, 'r');
  // Killed after the journal and two of the seven renames.
  KillASaveAtRename(WorkedExample(), later, 3);
  std::map<std::string, std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left[e.path()] = ReadBytes(e.path());
  const struct {
    bool flock_refused;
    std::string want;
  } kCases[] = {
      {false, "Cannot recover file \"" + Path("B artist") + "\". Read-only file system"},
      {true, "Cannot recover file \"" + Path(".B.journal") + "\". Read-only file system"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flock_refused ? "flock refused" : "flock");
    fakes::FileFaults faults;
    const Through through(*this, faults);
    const std::string lock = Path(LockName());
    faults.on_call = [&](const fakes::FileCallInfo& info, int) {
      if (info.call == FileCall::kLock) return c.flock_refused ? ENOLCK : 0;
      return info.call == FileCall::kRename || info.call == FileCall::kRemove ||
                     (info.call == FileCall::kCreate && info.path != lock)
                 ? EROFS
                 : 0;
    };
    try {
      OpenTracks();
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, e.what());
    }
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(dir_)) now[e.path()] = ReadBytes(e.path());
    EXPECT_EQ(left, now);
  }
  EXPECT_EQ(later, OpenTracks());
  EXPECT_EQ(SevenNames(), Entries());
}

}  // namespace
}  // namespace dbtest
