#include "CT/indexdb/field_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "CT/error.h"
#include "CT/form/browse_commands.h"
#include "CT/form/index_commands.h"
#include "CT/indexdb/save_journal.h"
#include "db_fixture.h"
#include "fakes/fakes.h"
#include "fakes/file_faults.h"
#include "fakes/files.h"

namespace dbtest {
namespace {

class FieldTreeTest : public TempDir {
 protected:
  // The tree below `node` as text: one line a node, two blanks a level, a group's positions
  // after a TAB.
  std::string Shape(ct::TreeNode node, int depth = 0) const {
    std::string out;
    for (ct::TreeNode child : form_.tree.Children(node)) {
      out += std::string(2 * static_cast<size_t>(depth), ' ') + form_.tree.Text(child);
      if (auto* data = dynamic_cast<const ct::TreeData*>(form_.tree.Data(child))) {
        out += '\t';
        for (int32_t p : data->Positions) out += std::to_string(p) + ' ';
      }
      out += '\n' + Shape(child, depth + 1);
    }
    return out;
  }
  void Save(const std::vector<Track>& tracks) {
    ct::TagList list = MakeList(tracks);
    ct::SaveIndex(fakes::Disk(), Path("B"), list);
    form_.dialogs.confirmed_open = Path("B.index");
  }

  fakes::FakeForm form_;
};

TEST_F(FieldTreeTest, WorkedExampleGivesThreeSortedBranches) {
  Save(WorkedExample());
  const ct::TreeNode root = form_.tree.AddRoot("root");
  form_.tree.AddChild(root, "earlier child", nullptr);
  ct::LoadFieldTrees(form_.ports);
  EXPECT_EQ(
      "earlier child\n"
      "genere\n  Pop\t0 1 \n"
      "album\n  Gold\t0 \n  Live\t1 \n"
      "artist\n  Abba\t0 1 \n",
      Shape(root));
  EXPECT_EQ(0, form_.tree.updates_open());

  const auto album = form_.tree.Children(form_.tree.Children(root)[2]);
  const auto* live = dynamic_cast<const ct::TreeData*>(form_.tree.Data(album[1]));
  ASSERT_NE(nullptr, live);
  EXPECT_EQ("album", live->FieldName);
  EXPECT_EQ(1, live->PositionCount);
  EXPECT_EQ(Path("B.index"), live->IndexFile);
}

TEST_F(FieldTreeTest, EachPressAddsThreeMoreBranchesAndEmptyDatabaseGivesNoChildren) {
  Save({});
  const ct::TreeNode root = form_.tree.AddRoot("root");
  form_.tree.AddRoot("second root");
  ct::LoadFieldTrees(form_.ports);
  ct::LoadFieldTrees(form_.ports);
  EXPECT_EQ("genere\nalbum\nartist\ngenere\nalbum\nartist\n", Shape(root));
  EXPECT_EQ(2u, form_.tree.Roots().size());
}

TEST_F(FieldTreeTest, ChildrenSortedAndCaseKeptApart) {
  Save({{"a", "", "abba", "X", "", "Rock", 0, 0},
        {"b", "", "Queen", "X", "", "Rock", 0, 0},
        {"c", "", "Abba", "X", "", "Rock", 0, 0},
        {"d", "", "abba", "X", "", "Rock", 0, 0}});
  const ct::TreeNode root = form_.tree.AddRoot("root");
  ct::LoadFieldTree(fakes::Disk(), Path("B.index"), form_.tree, "artist");
  EXPECT_EQ("artist\n  Abba\t2 \n  Queen\t1 \n  abba\t0 3 \n", Shape(root));
}

// The field file is opened before the tree's first node is looked for: at start, with no name
// confirmed and no node, the missing file " genere" is what the user is told.
TEST_F(FieldTreeTest, EmptyTreeIsAnInvalidIndexOnceTheFileIsOpen) {
  const struct {
    const char* name;
    bool saved;
    std::string want;
  } kCases[] = {
      {"a database", true, "Invalid index"},
      {"no database yet", false, "Cannot open file \" genere\". No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    form_.dialogs.confirmed_open.clear();
    if (c.saved) Save(WorkedExample());
    try {
      ct::LoadFieldTrees(form_.ports);
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ(c.want, e.what());
    }
    EXPECT_TRUE(form_.tree.Roots().empty());
    EXPECT_EQ(0, form_.tree.updates_open());
  }
}

TEST_F(FieldTreeTest, MissingFieldFileStopsAfterTheBranchesBeforeIt) {
  Save(WorkedExample());
  fs::remove(Path("B album"));
  const ct::TreeNode root = form_.tree.AddRoot("root");
  try {
    ct::LoadFieldTrees(form_.ports);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Cannot open file \"" + Path("B album") + "\". No such file or directory", e.what());
  }
  EXPECT_EQ("genere\n  Pop\t0 1 \n", Shape(root));
  EXPECT_EQ(0, form_.tree.updates_open());
}

// The headless "fields": the open and the three group files are read under one lock, so that a
// save coming between them (here once the open has read its files) waits until the command is
// done, and the tree shows one database, with flock or with the lock-owner file where flock is
// refused.
TEST_F(FieldTreeTest, OpenWithFieldTreesShowsOneDatabaseThoughASaveComesBetween) {
  std::vector<Track> earlier, later;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    earlier.push_back({"/e/" + n, "e" + n, "Artist " + std::to_string(i % 5),
                       "Album " + std::to_string(i % 4), "", "Genre " + std::to_string(i % 3), i,
                       1990});
  }
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    later.push_back({"/l/" + n, "l" + n, "Artist " + std::to_string(i % 2), "Album 9", "",
                     "Genre " + std::to_string(i), i, 2001});
  }
  const ct::DatabaseNames names = ct::NamesOf(Path("B"));
  for (const bool flock_refused : {false, true}) {
    SCOPED_TRACE(flock_refused ? "flock refused" : "flock");
    auto refuse = [flock_refused](const fakes::FileCallInfo& info) {
      return flock_refused && info.call == fakes::FileCall::kLock ? ENOLCK : 0;
    };
    // The whole tree after the command, through `files`.
    auto fields = [&](ct::FileSystem& files) {
      fakes::ResetGlobals();
      fakes::FakeForm form;
      ct::FormPorts ports{form.list,   form.tree, form.progress, form.dialogs,   form.shell,
                          form.window, form.work, files,         fakes::TagLib()};
      form.dialogs.open_answers = {Path("B.index")};
      ct::OpenDatabaseWithFieldTrees(ports);
      std::string out;
      for (ct::TreeNode root : form.tree.Roots()) {
        out += form.tree.Text(root) + '\n';
        std::vector<ct::TreeNode> below = form.tree.Children(root);
        for (size_t i = 0; i < below.size(); ++i) {
          out += ' ' + form.tree.Text(below[i]) + '\n';
          for (ct::TreeNode child : form.tree.Children(below[i])) below.push_back(child);
        }
      }
      return out;
    };
    fakes::FileFaults plain;
    plain.on_call = [&](const fakes::FileCallInfo& info, int) { return refuse(info); };
    Save(later);
    const std::string later_view = fields(plain);
    Save(earlier);
    const std::string earlier_view = fields(plain);
    ASSERT_NE(earlier_view, later_view);

    std::thread save;
    fakes::FileFaults saver;
    saver.on_call = plain.on_call;
    auto save_later = [&] {
      ct::TagList list = MakeList(later);
      ct::SaveIndex(saver, Path("B"), list);
    };
    // Whether a save would have to wait now.
    auto held = [&] {
      if (flock_refused) return fs::exists(names.lock_owner);
      const int fd = open(names.lock.c_str(), O_RDONLY | O_CLOEXEC);
      const bool busy = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) close(fd);
      return busy;
    };
    int genere_opens = 0, lock_opens = 0;
    bool landed = false;
    fakes::FileFaults reader;
    reader.on_call = [&](const fakes::FileCallInfo& info, int) {
      const bool opens =
          info.call == fakes::FileCall::kOpen || info.call == fakes::FileCall::kCreate;
      if (opens && info.path == names.lock) ++lock_opens;
      if (opens && info.path == Path("B genere")) ++genere_opens;
      // After the open's reads: before a second lock is taken, or before " genere" is read again.
      if (!landed && (lock_opens == 2 || genere_opens == 2)) {
        landed = true;
        // A save that must wait runs beside the command; one that need not is done here.
        if (held()) {
          save = std::thread(save_later);
        } else {
          save_later();
        }
      }
      return refuse(info);
    };
    const std::string view = fields(reader);
    if (save.joinable()) save.join();
    EXPECT_TRUE(landed);
    EXPECT_EQ(earlier_view, view);
    EXPECT_EQ(later_view, fields(plain));
  }
}

// Group files this program never writes are refused whole: no branch, no half-read group.
TEST_F(FieldTreeTest, MalformedGroupFilesAreRefused) {
  const std::string pop = "Pop" + W(2) + W(0) + W(1);
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } kCases[] = {
      {"empty file", "", "it is too short to hold a group table"},
      {"table larger than the file", W(8),
       "its group table of 8 words does not fit in its 4 bytes"},
      {"table past the start", pop + W(0) + W(3) + W(6),
       "its group table of 6 words does not fit in its 27 bytes"},
      {"odd table", pop + W(0) + W(3) + W(0) + W(3),
       "its group table of 3 words does not end 4 bytes before the end of the file"},
      {"name of length 0", pop + W(0) + W(0) + W(2),
       "the group at offset 0 has a name of length 0"},
      {"negative name length", pop + W(0) + W(-3) + W(2),
       "the group at offset 0 has a name of length -3"},
      {"count of 0", "Pop" + W(0) + W(0) + W(3) + W(2), "the group at offset 0 has a count of 0"},
      {"count past the end", "Pop" + W(6) + W(0) + W(1) + W(0) + W(3) + W(2),
       "the group at offset 0 with a count of 6 reaches past the end of the file"},
      {"negative count", "Pop" + W(-1) + W(0) + W(0) + W(3) + W(2),
       "the group at offset 0 with a count of -1 reaches past the end of the file"},
      {"offset past the end", pop + W(30) + W(3) + W(2),
       "the group at offset 30 reaches past the end of the file"},
      {"negative offset", pop + W(-4) + W(3) + W(2),
       "the group at offset -4 reaches past the end of the file"},
      {"huge name", pop + W(0) + W(2147483647) + W(2),
       "the group at offset 0 reaches past the end of the file"},
      // The worked example's index holds two records.
      {"one entry named by two pairs", "Pop" + W(1) + W(0) + W(0) + W(3) + W(0) + W(3) + W(4),
       "the group at offset 0 is named by more than one pair of its group table"},
      {"entries overlapping", "Pop" + W(1) + W(0) + W(0) + W(3) + W(1) + W(2) + W(4),
       "the group at offset 1 overlaps the group at offset 0"},
      {"overlap out of table order", "Pop" + W(1) + W(0) + W(1) + W(2) + W(0) + W(3) + W(4),
       "the group at offset 1 overlaps the group at offset 0"},
      // A second entry made of the last byte of the first one's position: every name, count and
      // position is sound on its own.
      {"entry starting in the positions of another",
       "Pop" + W(1) + W(0) + W(1) + W(1) + W(0) + W(3) + W(10) + W(1) + W(4),
       "the group at offset 10 overlaps the group at offset 0"},
      {"entry starting in the positions of another, out of table order",
       "Pop" + W(1) + W(0) + W(1) + W(1) + W(10) + W(1) + W(0) + W(3) + W(4),
       "the group at offset 10 overlaps the group at offset 0"},
      {"entry starting in the count of another",
       "Pop" + W(1) + W(1) + W(0) + W(0) + W(3) + W(4) + W(3) + W(4),
       "the group at offset 4 overlaps the group at offset 0"},
      {"entry reaching into the table", "Pop" + W(2) + W(0) + W(0) + W(3) + W(2),
       "the group at offset 0 reaches into the group table"},
      {"more positions than records", "Pop" + W(3) + W(0) + W(1) + W(1) + W(0) + W(3) + W(2),
       "its groups name more positions than the 2 records of \"" + Path("B.index") + "\""},
      {"more positions than records over two groups",
       pop + "Rock" + W(1) + W(0) + W(0) + W(3) + W(15) + W(4) + W(4),
       "its groups name more positions than the 2 records of \"" + Path("B.index") + "\""},
      {"position past the last record", "Pop" + W(1) + W(2) + W(0) + W(3) + W(2),
       "the group at offset 0 names the position 2, which is not one of the 2 records of \"" +
           Path("B.index") + "\""},
      {"negative position", "Pop" + W(1) + W(-1) + W(0) + W(3) + W(2),
       "the group at offset 0 names the position -1, which is not one of the 2 records of \"" +
           Path("B.index") + "\""},
  };
  Save(WorkedExample());
  const ct::TreeNode root = form_.tree.AddRoot("root");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("B genere"), c.bytes);
    try {
      ct::LoadFieldTree(fakes::Disk(), Path("B.index"), form_.tree, "genere");
      ADD_FAILURE() << "no error";
    } catch (const ct::Error& e) {
      EXPECT_EQ("Damaged database file \"" + Path("B genere") + "\": " + c.want + ".", e.what());
    }
    EXPECT_TRUE(form_.tree.Children(root).empty());
    EXPECT_EQ(0, form_.tree.updates_open());
  }
}

// The positions are checked against the index file, which must be there; the entries written
// one after another, as the writer does, with one group apart from the others, are sound.
TEST_F(FieldTreeTest, GroupsAreCheckedAgainstTheIndexFile) {
  Save(WorkedExample());
  const ct::TreeNode root = form_.tree.AddRoot("root");
  WriteBytes(Path("B genere"),
             "Pop" + W(1) + W(1) + "x" + "Rock" + W(1) + W(0) + W(0) + W(3) + W(12) + W(4) + W(4));
  ct::LoadFieldTree(fakes::Disk(), Path("B.index"), form_.tree, "genere");
  EXPECT_EQ("genere\n  Pop\t1 \n  Rock\t0 \n", Shape(root));

  fs::remove(Path("B.index"));
  try {
    ct::LoadFieldTree(fakes::Disk(), Path("B.index"), form_.tree, "genere");
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Cannot open file \"" + Path("B.index") + "\". No such file or directory", e.what());
  }
  EXPECT_EQ(1u, form_.tree.Children(root).size());
}

TEST_F(FieldTreeTest, StoredTracksAreTheRecordsAtThePositions) {
  Save(WorkedExample());
  ct::TreeData data;
  data.FieldName = "genere";
  data.GroupName = "Pop";
  data.GroupOffset = 0;
  data.IndexFile = Path("B.index");
  data.Positions = {1, 0, 1};
  data.PositionCount = 3;
  ct::RecordCounter = 42;
  ct::TagList tracks = ct::ReadStoredTracks(fakes::Disk(), data);
  const auto w = WorkedExample();
  EXPECT_EQ((std::vector<Track>{w[1], w[0], w[1]}), Tracks(tracks));
  int32_t index = 0;
  for (const ct::TagRecord* r = tracks.First; r->Next != nullptr; r = r->Next) {
    EXPECT_EQ(index++, r->Index);
  }
  EXPECT_EQ(tracks.First, tracks.Current);
  EXPECT_EQ(42, ct::RecordCounter);

  // A database saved over since the tree was loaded no longer holds the position.
  data.Positions = {0, 2};
  try {
    ct::ReadStoredTracks(fakes::Disk(), data);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ(
        "Damaged database file \"" + Path("B.index") + "\": it holds no record at position 2.",
        e.what());
  }
  EXPECT_EQ(42, ct::RecordCounter);

  // Saved over with other tracks at the same positions: they are not the group's, and are not
  // taken for it.
  auto other = WorkedExample();
  other[0].genre = "Rock";
  Save(other);
  data.Positions = {1, 0};
  try {
    ct::ReadStoredTracks(fakes::Disk(), data);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("The database \"" + Path("B.index") +
                  "\" has changed since its groups were loaded: the record at position 1 is no "
                  "longer in the group \"Pop\".",
              e.what());
  }
  // A title out of order before the records pressed: the database is damaged from there on.
  Save(WorkedExample());
  std::string index_bytes = ReadBytes(Path("B.index"));
  index_bytes.replace(4, 4, W(3));
  WriteBytes(Path("B.index"), index_bytes);
  data.Positions = {1};
  try {
    ct::ReadStoredTracks(fakes::Disk(), data);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Damaged database file \"" + Path("B name") +
                  "\": the text of record 0 (offset 3, length 3) does not start where the texts "
                  "before it end (offset 0).",
              e.what());
  }
  fs::remove(Path("B name"));
  EXPECT_THROW(ct::ReadStoredTracks(fakes::Disk(), data), ct::Error);
}

// The disk, counting the bytes of memory asked for large reads.
class CountedMemory : public fakes::FileSystemWrapper {
 public:
  ct::LargeBuffer Allocate(size_t size) override {
    allocated += size;
    return base().Allocate(size);
  }
  size_t allocated = 0;
};

// A path file and a comment file far larger than the texts the records reference, sparse, as a
// file of 4 GiB - 1 may be that costs nothing on the disk: the stored tracks are read from the
// bytes the records reference, and cost no more than those.
TEST_F(FieldTreeTest, StoredTracksCostWhatTheirRecordsReference) {
  Save(WorkedExample());
  for (const char* file : {"B put", "B comment"}) {
    std::error_code error;
    fs::resize_file(Path(file), uintmax_t{4294967295}, error);
    if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  }
  ct::TreeData data;
  data.FieldName = "genere";
  data.GroupName = "Pop";
  data.GroupOffset = 0;
  data.IndexFile = Path("B.index");
  data.Positions = {1, 0};
  data.PositionCount = 2;
  CountedMemory files;
  ct::TagList tracks = ct::ReadStoredTracks(files, data);
  const auto w = WorkedExample();
  EXPECT_EQ((std::vector<Track>{w[1], w[0]}), Tracks(tracks));
  EXPECT_LT(files.allocated, size_t{1} << 20);
}

}  // namespace
}  // namespace dbtest

namespace dbtest {
namespace {

// A press on a stored group lists exactly the tracks at its positions of its database, whatever
// the catalogue holds; a database that can no longer give them leaves the list as it was.
TEST_F(FieldTreeTest, PressOnAStoredGroupListsItsStoredTracks) {
  Save(WorkedExample());
  ct::InitTagList(ct::Catalog);  // a catalogue of other tracks, numbered from 0 as well
  ct::AppendFields(ct::Catalog, "/other.mp3", "Other", "X", "Y", "", "Rock", 1, 1);
  const ct::TreeNode root = form_.tree.AddRoot("root");
  ct::LoadFieldTrees(form_.ports);
  const ct::TreeNode album = form_.tree.Children(root)[1];
  const ct::TreeNode live = form_.tree.Children(album)[1];
  ASSERT_EQ("Live", form_.tree.Text(live));

  form_.tree.selected = live;
  form_.tree.node_at_point = form_.tree.AbsoluteIndex(live);
  ct::RecordCounter = 7;
  ct::Select(form_.ports, 0, 0);
  ASSERT_EQ(1, form_.list.RowCount());
  EXPECT_EQ("Two", form_.list.Caption(0));
  EXPECT_EQ("D:\\b.mp3", form_.list.SubItem(0, 3));
  EXPECT_EQ(0, ct::ProgressTotal);
  EXPECT_EQ(0, ct::RecordCounter);
  EXPECT_EQ(form_.tree.AbsoluteIndex(live), ct::LastTreeNode);
  EXPECT_TRUE(form_.dialogs.messages.empty());

  // The database is gone: the next press says so and the list keeps its row.
  std::remove(Path("B.index").c_str());
  const ct::TreeNode gold = form_.tree.Children(album)[0];
  form_.tree.selected = gold;
  form_.tree.node_at_point = form_.tree.AbsoluteIndex(gold);
  EXPECT_THROW(ct::Select(form_.ports, 0, 0), ct::Error);
  ASSERT_EQ(1, form_.list.RowCount());
  EXPECT_EQ("Two", form_.list.Caption(0));
}

}  // namespace
}  // namespace dbtest
