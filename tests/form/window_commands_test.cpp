/*
 * Runs the folder search and the clearing of the list against a fake form and real temporary
 * folders, then compares what the user would see with what the program holds. A search queues the
 * picker's answer and calls the command, after which the rows, the global catalogue, its counters
 * and the progress bar have to agree. Those globals outlive a test, so they are reset on both
 * sides of it. Tests that need a failing disk or their own long-work runner build a second set of
 * ports over the same fakes, so the fixture's list still shows the result.
 */
#include "CT/form/window_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "CT/text.h"
#include "fakes/fakes.h"
#include "fakes/folder_faults.h"
#include "fakes/global_state.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes::ResetGlobals(); }
  void TearDown() override { fakes::ResetGlobals(); }

  // "Искать MP3" with the picker answering `folder`.
  void Search(const std::string& folder) {
    // The answer has to be queued before the command runs, because the picker is asked during the
    // call.
    form.dialogs.folder_answers.push_back(folder);
    ct::SearchMp3(form.ports);
  }

  // Takes a copy of the captions in row order, so one comparison checks both the number of rows
  // and their sequence.
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int32_t row = 0; row < form.list.RowCount(); ++row) {
      out.emplace_back(form.list.Caption(row));
    }
    return out;
  }

  // googletest builds a new fixture for each test, so the list, tree and queued answers start
  // afresh; TearDown resets the globals while this form still exists.
  fakes::FakeForm form;
};

TEST_F(WindowCommandsTest, AScanFillsTheRowsFromTheNewCatalogue) {
  fakes::TempTree tree;
  tree.Mp3("one.mp3", Id3v1("One", "Artist", "Album", "2001", "", 1, 17));
  tree.Mp3("Sub/two.mp3", Id3v1("Two", "Artist2", "Album2", "", "", 2, 13));
  Search(tree.root());

  EXPECT_EQ(form.dialogs.picker_title, "Выберите каталог для поиска MP3");
  EXPECT_EQ(form.dialogs.picker_flags, 1u);
  ASSERT_EQ(form.list.RowCount(), 2);
  EXPECT_EQ(form.list.Caption(0), "One");
  EXPECT_EQ(form.list.SubItem(0, 0), "Artist");
  EXPECT_EQ(form.list.SubItem(0, 1), "Album");
  EXPECT_EQ(form.list.SubItem(0, 2), "Rock");
  EXPECT_EQ(form.list.SubItem(0, 3), tree.Path("one.mp3"));  // the folder followed by "/"
  EXPECT_EQ(form.list.SubItem(1, 3), tree.Path("Sub/two.mp3"));
  // Compares addresses, not texts: a row has to point at the catalogue's own record.
  EXPECT_EQ(form.list.RowData(0), ct::Catalog.First);
  EXPECT_EQ(form.list.RowData(1), ct::Catalog.First->Next);
  EXPECT_EQ(ct::Catalog.Current, ct::Catalog.First);
  EXPECT_EQ(ct::ProgressTotal, 2);
  EXPECT_EQ(form.progress.max, 2);
  EXPECT_EQ(form.progress.step, 1);
  EXPECT_EQ(form.progress.steps, 2);  // once per row
  EXPECT_EQ(form.progress.position, 0);
}

TEST_F(WindowCommandsTest, ACancelChangesNothing) {
  fakes::TempTree tree;
  tree.Mp3("one.mp3", Id3v1("One"));
  Search(tree.root());
  ct::TagRecord* const first = ct::Catalog.First;
  // A scan of this one-file folder leaves 1 here, so 7 would be lost if the cancelled command
  // touched the total.
  ct::ProgressTotal = 7;

  form.dialogs.folder_answers.push_back("");
  ct::SearchMp3(form.ports);
  EXPECT_EQ(ct::Catalog.First, first);
  EXPECT_EQ(ct::RecordCounter, 1);
  EXPECT_EQ(ct::ProgressTotal, 7);
  EXPECT_EQ(form.list.RowCount(), 1);
}

TEST_F(WindowCommandsTest, ASecondScanAddsBelowWithOnlyItsTracksInTheCatalogue) {
  fakes::TempTree first, second, none;
  // Titles run against the file names, so catalogue order (B, A) and sorted order (A, B) can be
  // told apart; Z before D does the same for the second folder.
  first.Mp3("a.mp3", Id3v1("B"));
  first.Mp3("b.mp3", Id3v1("A"));
  second.Mp3("y.mp3", Id3v1("Z"));
  second.Mp3("z.mp3", Id3v1("D"));
  none.File("readme.txt", "");

  Search(first.root());
  ct::SortByColumn(form.list, 0);
  Search(second.root());  // added at the end in catalogue order, not sorted into place
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A", "B", "Z", "D"}));
  ASSERT_EQ(ct::RecordCount(ct::Catalog), 2u);
  EXPECT_EQ(ct::Catalog.First->Index, 0);
  EXPECT_EQ(ct::Catalog.First->Title, "Z");
  // Numbering restarts with each scan: 2 here, not 4.
  EXPECT_EQ(ct::RecordCounter, 2);
  // The first scan's rows still reach their records, though the catalogue dropped them.
  EXPECT_EQ(form.list.RowData(0)->Path, first.Path("b.mp3"));
  // "A" came from b.mp3, the second file read, so its index is still 1 although sorting moved it
  // to row 0.
  EXPECT_EQ(form.list.RowData(0)->Index, 1);

  Search(none.root());  // no MP3 files: an empty catalogue, and the rows stay
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A", "B", "Z", "D"}));
  // A scan that finds nothing leaves a lone end node, unlike a cleared catalogue, whose First is
  // null.
  ASSERT_NE(ct::Catalog.First, nullptr);
  EXPECT_EQ(ct::Catalog.First->Next, nullptr);
  EXPECT_EQ(ct::ProgressTotal, 0);
}

TEST_F(WindowCommandsTest, ClearEmptiesTheRowsAndLetsTheRecordsGo) {
  fakes::TempTree tree;
  tree.Mp3("a.mp3", Id3v1("A"));
  form.tree.AddRoot("root");
  Search(tree.root());
  // A weak pointer, so that the test itself does not keep the records alive; it expires once the
  // catalogue and the rows have both let go.
  const std::weak_ptr<ct::CatalogStore> store = ct::Catalog.Store;
  ct::SortColumn = 3;

  ct::ClearTrackList(form.ports);
  EXPECT_EQ(form.list.RowCount(), 0);
  EXPECT_EQ(ct::Catalog.First, nullptr);
  EXPECT_EQ(ct::Catalog.Current, nullptr);
  EXPECT_EQ(ct::RecordCounter, 0);
  EXPECT_TRUE(store.expired());
  EXPECT_EQ(form.tree.Roots().size(), 1u);
  // Clearing leaves the last scan's total, the sort column and the folder tree as they were.
  EXPECT_EQ(ct::ProgressTotal, 1);
  EXPECT_EQ(ct::SortColumn, 3);

  ct::ClearTrackList(form.ports);  // clearing an absent catalogue is harmless
  EXPECT_EQ(ct::Catalog.First, nullptr);
}

TEST_F(WindowCommandsTest, RepeatedScansAndClearsKeepNothingBehind) {
  fakes::TempTree tree;
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("b.mp3", Id3v1("B"));
  std::vector<std::weak_ptr<ct::CatalogStore>> stores;
  for (int round = 0; round < 5; ++round) {
    Search(tree.root());
    Search(tree.root());  // the first of the two stays alive through its rows
    stores.push_back(ct::Catalog.Store);
    EXPECT_EQ(form.list.RowCount(), 4);
    // Row 0 belongs to the round's first scan, whose catalogue the second has already replaced.
    EXPECT_EQ(form.list.RowData(0)->Title, "A");
    ct::ClearTrackList(form.ports);
    for (const auto& s : stores) EXPECT_TRUE(s.expired());
  }
}

TEST_F(WindowCommandsTest, FilesThatCannotBeOpenedAreListedAndToldOfOnceAtTheEnd) {
  fakes::TempTree tree;
  tree.Mp3("a.mp3", Id3v1("A"));
  // A link to a missing target is found by name but fails to open. Three of the five files are
  // such links: the message names the first and counts the other 2.
  tree.Link("b.mp3", "nowhere");
  tree.Mp3("c.mp3", Id3v1("C"));
  tree.Link("d.mp3", "nowhere");
  tree.Link("e.mp3", "nowhere");
  form.list.AddRow("earlier", nullptr);

  try {
    Search(tree.root());
    ADD_FAILURE() << "no error";
  } catch (const ct::UnreadFilesError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + tree.Path("b.mp3") +
                  "\". No such file or directory. 2 more files could not be opened or read.");
  }
  const std::string no_tag = ct::Utf8ToCp1251("нет тега");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"earlier", "A", no_tag, "C", no_tag, no_tag}));
  // Unreadable files get records too: 2 read and 3 not make 5, and the "earlier" row is not
  // counted.
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 5u);
  EXPECT_EQ(ct::ProgressTotal, 5);
  EXPECT_EQ(form.progress.steps, 5);
}

// A disk error where the chosen folder is listed: its message, and no rows, since an empty list
// would pass for an empty folder; one below it: every other track listed, then its message.
TEST_F(WindowCommandsTest, AFolderThatCannotBeListedIsToldOf) {
  fakes::TempTree tree;
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("Sub/s.mp3", Id3v1("S"));
  form.list.AddRow("earlier", nullptr);
  fakes::FolderFaults faults;
  std::string failing;
  // Returns the error number for the call to fail with, 0 to let it through. `failing` is captured
  // by reference, so assigning it later moves the fault to another folder.
  faults.on_call = [&](fakes::FolderCall call, const std::string& path) {
    return call == fakes::FolderCall::kList && path == failing ? EIO : 0;
  };
  ct::FormPorts ports{form.list,   form.tree, form.progress, form.dialogs,   form.shell,
                      form.window, form.work, faults,        fakes::TagLib()};

  // The slash is needed for the comparison to match the path being listed; the message shows the
  // folder without it.
  failing = tree.root() + "/";
  form.dialogs.folder_answers.push_back(tree.root());
  try {
    ct::SearchMp3(ports);
    ADD_FAILURE() << "no error";
  } catch (const ct::UnreadFilesError&) {
    ADD_FAILURE() << "told of as files left out of a listed folder";
  } catch (const ct::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open folder \"" + tree.root() + "\". Input/output error");
  }
  EXPECT_EQ(Captions(), (std::vector<std::string>{"earlier"}));
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 0u);

  failing = tree.Path("Sub/");
  form.dialogs.folder_answers.push_back(tree.root());
  try {
    ct::SearchMp3(ports);
    ADD_FAILURE() << "no error";
  } catch (const ct::UnreadFilesError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open folder \"" + tree.Path("Sub") + "\". Input/output error");
  }
  // "S" is missing with its folder, while "A" from the readable part is listed after the row
  // already there.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"earlier", "A"}));
  EXPECT_EQ(ct::ProgressTotal, 1);
}

// The scan runs as the command's long part, and what it counts is what it appended.
TEST_F(WindowCommandsTest, TheScanRunsAsTheLongPartWithItsCount) {
  fakes::TempTree tree;
  tree.Mp3("a.mp3", Id3v1("A"));
  tree.Mp3("b.mp3", Id3v1("B"));
  struct CountingWork : ct::LongWork {
    void Run(const std::function<void()>& work, ct::WorkProgress* progress) override {
      rows_at_start.push_back(list->RowCount());
      work();
      // -1 marks a run given no progress object, which a real count could not be mistaken for.
      counts.push_back(progress != nullptr ? progress->done.load() : -1);
    }
    const fakes::FakeTrackList* list = nullptr;
    std::vector<int32_t> rows_at_start;
    std::vector<int64_t> counts;
  } work;
  work.list = &form.list;
  ct::FormPorts ports{form.list,   form.tree, form.progress, form.dialogs,   form.shell,
                      form.window, work,      fakes::Disk(), fakes::TagLib()};
  form.dialogs.folder_answers.push_back(tree.root());
  ct::SearchMp3(ports);
  // One element in each vector also shows that the long part ran exactly once.
  EXPECT_EQ(work.rows_at_start, (std::vector<int32_t>{0}));
  EXPECT_EQ(work.counts, (std::vector<int64_t>{2}));
  EXPECT_EQ(form.list.RowCount(), 2);
}

TEST_F(WindowCommandsTest, AScanStoppedPartWayListsWhatItRead) {
  fakes::TempTree tree;
  // Starting at 1000 keeps every number four digits long, so name order is number order, t1000 to
  // t1299.
  for (int i = 0; i < 300; ++i) tree.Mp3("t" + std::to_string(1000 + i) + ".mp3", Id3v1("T"));
  // Stops the scan once it has appended 100 records, as Esc does in the window.
  struct StoppingWork : ct::LongWork {
    void Run(const std::function<void()>& work, ct::WorkProgress* progress) override {
      // Spins until 100 records are counted, so the folder must hold at least that many files or
      // the join below would wait forever.
      std::thread stopper([progress] {
        while (progress->done.load() < 100) std::this_thread::yield();
        progress->stop = true;
      });
      work();
      stopper.join();
    }
  } work;
  ct::FormPorts ports{form.list,   form.tree, form.progress, form.dialogs,   form.shell,
                      form.window, work,      fakes::Disk(), fakes::TagLib()};
  // The scan may be over before the stopping thread gets its turn: tried until it is not.
  for (int attempt = 0; attempt < 30; ++attempt) {
    form.dialogs.folder_answers.push_back(tree.root());
    // Without this the rows of earlier attempts would add up and no longer match the new
    // catalogue.
    ct::ClearTrackList(form.ports);
    ct::SearchMp3(ports);  // a stop is no error
    const int32_t rows = form.list.RowCount();
    ASSERT_GE(rows, 100);
    EXPECT_EQ(static_cast<size_t>(rows), ct::RecordCount(ct::Catalog));
    EXPECT_EQ(ct::ProgressTotal, rows);
    EXPECT_EQ(form.list.SubItem(0, 3), tree.Path("t1000.mp3"));
    // The last row proves the list is an unbroken start of the folder: 150 rows have to end with
    // t1149.mp3.
    EXPECT_EQ(form.list.SubItem(rows - 1, 3),
              tree.Path("t" + std::to_string(1000 + rows - 1) + ".mp3"));
    // All 300 rows mean the scan finished before the stop took effect, so the next attempt is
    // made.
    if (rows < 300) return;
  }
  ADD_FAILURE() << "never stopped part way";
}

}  // namespace
