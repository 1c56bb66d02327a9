// Every file call of a save, an open, a field-tree load and a playlist, failed in turn: a clean
// run is counted first, then each of its calls of each kind fails once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>

#include "CT/error.h"
#include "CT/indexdb/field_tree.h"
#include "CT/playback/playlist.h"
#include "db_fixture.h"
#include "fakes/fakes.h"
#include "fakes/file_faults.h"

namespace dbtest {
namespace {

using fakes::FileCall;

// What a failed call gives, and whether the operation must still succeed: an interrupted call
// and a short transfer are retried, a missing hard link or lock is done without.
struct Fault {
  FileCall call;
  int error;
  bool must_succeed;
};
const Fault kFaults[] = {
    {FileCall::kOpen, EACCES, false},   {FileCall::kOpen, EINTR, true},
    {FileCall::kCreate, EACCES, false}, {FileCall::kCreate, ENOSPC, false},
    {FileCall::kCreate, EINTR, true},   {FileCall::kRead, EIO, false},
    {FileCall::kRead, EINTR, true},     {FileCall::kRead, fakes::kShortTransfer, true},
    {FileCall::kWrite, ENOSPC, false},  {FileCall::kWrite, EIO, false},
    {FileCall::kWrite, EINTR, true},    {FileCall::kWrite, fakes::kShortTransfer, true},
    {FileCall::kSync, EIO, false},      {FileCall::kSync, EINTR, true},
    {FileCall::kClose, EIO, false},     {FileCall::kClose, EINTR, true},
    {FileCall::kRename, EBUSY, false},  {FileCall::kRename, EROFS, false},
    {FileCall::kLink, EPERM, true},     {FileCall::kLink, EXDEV, true},
    {FileCall::kRemove, EIO, false},    {FileCall::kLock, EIO, false},
    {FileCall::kLock, ENOLCK, true},    {FileCall::kLock, EOPNOTSUPP, true},
};

std::string FaultName(const Fault& f, int n) {
  return std::string(fakes::FileCallName(f.call)) + " #" + std::to_string(n) + " fails with " +
         (f.error == fakes::kShortTransfer ? "a short transfer" : std::to_string(f.error));
}

std::vector<Track> Later() {
  std::vector<Track> tracks;
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    tracks.push_back({"/m/l" + n + ".mp3", "Песня " + n, i % 2 ? "Кино" : "Аквариум",
                      "Альбом " + std::to_string(i % 3), i % 2 ? "" : "rip", "Rock", i, 1980 + i});
  }
  return tracks;
}

class IoFaultsTest : public TempDir {
 protected:
  fs::path Root() const override {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                             : TempDir::Root();
  }

  // One operation of the table: `setup` makes the folder it starts from, `run` does it once and
  // gives its result as text.
  struct Operation {
    const char* name;
    std::function<void()> setup;
    std::function<std::string()> run;
  };

  std::vector<Track> OpenTracks() {
    ct::TagList opened;
    ct::InitTagList(opened);
    ct::OpenIndex(files(), Path("B.index"), opened);
    return Tracks(opened);
  }
  static std::string Text(const std::vector<Track>& tracks) {
    std::ostringstream out;
    for (const Track& t : tracks) out << t << '\n';
    return out.str();
  }
  static std::string Text(const std::vector<std::string>& files) {
    std::string out;
    for (const std::string& f : files) out += std::to_string(f.size()) + ":" + f + "\n";
    return out;
  }
  void Save(const std::vector<Track>& tracks) {
    ct::TagList list = MakeList(tracks);
    ct::SaveIndex(files(), Path("B"), list);
  }
  void Clear() {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }
  // The groups of one field as the tree shows them, names and positions.
  std::string FieldTree(std::string_view field) {
    fakes::FakeTree tree;
    const ct::TreeNode root = tree.AddRoot("root");
    try {
      ct::LoadFieldTree(files(), Path("B.index"), tree, field);
    } catch (...) {
      // The whole file is checked before the tree is touched.
      EXPECT_TRUE(tree.Children(root).empty());
      throw;
    }
    std::string out;
    for (ct::TreeNode branch : tree.Children(root)) {
      for (ct::TreeNode group : tree.Children(branch)) {
        out += tree.Text(group);
        const auto* data = dynamic_cast<const ct::TreeData*>(tree.Data(group));
        for (int32_t p : data->Positions) out += " " + std::to_string(p);
        out += '\n';
      }
    }
    return out;
  }
  // A save of Later() over the worked example, killed after the journal and three renames.
  void InterruptedSave() {
    Save(WorkedExample());
    int kill_at = -1;
    {
      fakes::FileFaults faults;
      const Through through(*this, faults);
      faults.logging = true;
      Save(Later());
      int renames = 0;
      for (size_t i = 0; i < faults.log.size() && kill_at < 0; ++i) {
        if (faults.log[i].rfind("rename", 0) == 0 && ++renames == 5) {
          kill_at = static_cast<int>(i);
        }
      }
    }
    Save(WorkedExample());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      fakes::FileFaults faults;
      int calls = 0;
      faults.on_call = [&calls, kill_at](const fakes::FileCallInfo&, int) {
        if (calls++ == kill_at) raise(SIGKILL);
        return 0;
      };
      ct::TagList list = MakeList(Later());
      ct::SaveIndex(faults, Path("B"), list);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(Path(".B.journal")));
  }

  // Runs `op` clean, then once for each call of each kind of the clean run, that call failing.
  // A failure must throw a message that names a file of the test's folder and leave the folder
  // as the operation found it, with nothing of ours beside it (a failed removal: once the next
  // open has cleared up); an operation that goes through must give what the clean run gave.
  void FailEveryCall(const Operation& op, const std::function<std::string()>& state,
                     const std::set<std::string>& entries_after) {
    SCOPED_TRACE(op.name);
    op.setup();
    std::map<FileCall, int> counts;
    std::string clean;
    {
      fakes::FileFaults faults;
      const Through through(*this, faults);
      clean = op.run();
      for (const Fault& f : kFaults) counts[f.call] = faults.Count(f.call);
    }
    const std::string after = state();
    Clear();
    op.setup();
    const std::string before = state();
    int runs = 0;
    for (const Fault& f : kFaults) {
      for (int n = 0; n < counts[f.call]; ++n) {
        SCOPED_TRACE(FaultName(f, n));
        Clear();
        op.setup();
        bool failed = false;
        std::string got;
        {
          fakes::FileFaults faults;
          const Through through(*this, faults);
          faults.FailAt(f.call, n, f.error);
          try {
            got = op.run();
          } catch (const ct::Error& e) {
            failed = true;
            EXPECT_NE(std::string::npos, std::string(e.what()).find("\"" + dir_ + "/")) << e.what();
          }
        }
        ++runs;
        EXPECT_FALSE(failed && f.must_succeed);
        if (failed) {
          EXPECT_EQ(before, state());
        } else {
          EXPECT_EQ(clean, got);
          EXPECT_EQ(after, state());
        }
        if (f.call == FileCall::kRemove && fs::exists(Path("B.index"))) OpenTracks();
        if (!entries_after.empty()) {
          EXPECT_EQ(entries_after, Entries());
        }
      }
    }
    EXPECT_GT(runs, 0);
  }
};

TEST_F(IoFaultsTest, SaveOverAnEarlierDatabase) {
  FailEveryCall(
      {"save over an earlier database", [this] { Save(WorkedExample()); },
       [this] {
         Save(Later());
         return std::string();
       }},
      [this] { return Text(DatabaseBytes(Path("B"))); }, SevenNames());
}

TEST_F(IoFaultsTest, FirstSave) {
  // A first save that fails leaves no database, and at most the lock file.
  FailEveryCall({"first save", [] {},
                 [this] {
                   Save(Later());
                   return std::string();
                 }},
                [this] {
                  std::set<std::string> entries = Entries();
                  entries.erase(LockName());
                  std::string out;
                  for (const std::string& e : entries) out += e + '\n';
                  return out + Text(DatabaseBytes(Path("B")));
                },
                {});
}

TEST_F(IoFaultsTest, OpenFieldTreeAndStoredTracks) {
  const auto database = [this] { return Text(DatabaseBytes(Path("B"))); };
  FailEveryCall({"open", [this] { Save(Later()); }, [this] { return Text(OpenTracks()); }},
                database, SevenNames());
  FailEveryCall(
      {"field-tree load", [this] { Save(Later()); }, [this] { return FieldTree("album"); }},
      database, SevenNames());
  FailEveryCall({"stored tracks of a group", [this] { Save(Later()); },
                 [this] {
                   ct::TreeData data;
                   data.FieldName = "artist";
                   data.IndexFile = Path("B.index");
                   data.GroupName = "Кино";
                   data.Positions = {1, 3, 5};
                   data.PositionCount = 3;
                   // The group's entry offset is where its name was first written.
                   const std::string artists = ReadBytes(Path("B artist"));
                   data.GroupOffset = static_cast<int32_t>(artists.find(data.GroupName));
                   const ct::TagList tracks = ct::ReadStoredTracks(files(), data);
                   return Text(Tracks(tracks));
                 }},
                database, SevenNames());
}

// An open that finds a save cut short mid-rename: whatever call fails, the save is finished by
// this open or, failing that, by the next, and never read half done.
TEST_F(IoFaultsTest, OpenThatRecoversAnInterruptedSave) {
  FailEveryCall(
      {"recovering open", [this] { InterruptedSave(); }, [this] { return Text(OpenTracks()); }},
      [this] {
        // A failed recovery leaves the folder to the next open, which must then
        // finish it.
        const std::string tracks = Text(OpenTracks());
        EXPECT_EQ(Text(Later()), tracks);
        return tracks + Text(DatabaseBytes(Path("B")));
      },
      SevenNames());
}

TEST_F(IoFaultsTest, Playlist) {
  ct::TagList list = MakeList(Later());
  std::vector<const ct::TagRecord*> records;
  for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) records.push_back(r);
  FailEveryCall({"playlist", [] {},
                 [&] {
                   ct::WritePlaylist(files(), records, Path("PA.m3u"));
                   return ReadBytes(Path("PA.m3u"));
                 }},
                [] { return std::string(); }, {});
}

}  // namespace
}  // namespace dbtest
