// The play commands through the form: the popup items, the tool-bar buttons with the focus in the
// list or in the tree, the double-click, and a failed write, with the shell recorded.
#include <QItemSelectionModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/text.h"
#include "platform/desktop_shell.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// Checks the play commands by their two results: the bytes of PA.m3u under HOME, and the calls
// that the recording shell received. The fixture points HOME at a temporary tree for the life of a
// test, so the playlist is written and read there. A test fills the rows, selects some, fires a
// command, then compares Playlist() and shell.calls. The recorded calls pile up within a test, so
// one that fires several commands has to clear them or count on. Tests that depend on focus or on
// mouse positions call Show() first.
class PlayTest : public WindowTest {
 protected:
  PlayTest() : old_home_(qgetenv("HOME")) { qputenv("HOME", home.root().c_str()); }
  ~PlayTest() override { qputenv("HOME", old_home_); }

  // Adds to the selection, since the Select flag comes without Clear: a second call keeps the rows
  // of the first. The current index does not move.
  void SelectRows(std::initializer_list<int> rows) {
    for (int row : rows) {
      List()->selectionModel()->select(List()->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Returns nullopt when the file cannot be opened, which tells "never written" apart from an
  // empty playlist. Binary mode keeps the \r\n line ends that the tests compare.
  std::optional<std::string> Playlist() const {
    std::ifstream in(home.root() + "/PA.m3u", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Expects exactly one call since the recorder was last empty. The ASSERT guards calls[0], but it
  // leaves only this helper: the calling test runs on after a failure.
  void ExpectOneCall(const char* verb, const std::string& file) {
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].verb, verb);
    EXPECT_EQ(shell.calls[0].file, file);
    EXPECT_EQ(shell.calls[0].folder, home.root());
    EXPECT_EQ(shell.calls[0].show_mode, 7);
  }
  void Show() {
    form->show();
    QCoreApplication::processEvents();
  }

  TempTree home;

 private:
  QByteArray old_home_;
};

// The paths of FillTitles count down to 1 at the last row, so with four titles "a" is /p/4, "c" is
// /p/2 and "d" is /p/1. The unselected "b", /p/3, must be missing.
TEST_F(PlayTest, AddWritesTheThreeSelectedRowsAndEnqueuesThem) {
  FillTitles({"a", "b", "c", "d"});
  SelectRows({0, 2, 3});
  Action("N7")->trigger();
  EXPECT_EQ(Playlist(),
            "#EXTM3U\r\n"
            "#EXTINF:0,artist - a\r\n/p/4\r\n"
            "#EXTINF:0,artist - c\r\n/p/2\r\n"
            "#EXTINF:0,artist - d\r\n/p/1\r\n");
  ExpectOneCall("Enqueue", home.root() + "/PA.m3u");
}

// Each click below moves every row, and by a permutation that is not its own inverse: the rows
// the user selected and the current row must keep their tracks, so that "Воспроизвести" hands
// over the tracks chosen before the sort.
TEST_F(PlayTest, SortsKeepTheSelectedTracksAndTheCurrentRow) {
  // In the first case rows 0, 1 and 4 are c, d and a. The click on titles gives a b c d e f, whose
  // artists are u p q r s t; the click on artists then gives b c d e f a. From the top the
  // selected titles are now c, d, a, which is the order expected in the playlist.
  struct Track {
    const char* title;
    const char* artist;
  };
  const struct {
    const char* name;
    std::vector<Track> tracks;  // in the order they are listed
    std::vector<int> selected;
    int current;                      // not selected, on column 2
    std::vector<int> columns;         // clicked in turn
    std::vector<std::string> played;  // the selected titles from the top, after the clicks
  } kCases[] = {
      {"titles rotated, then artists rotated",
       {{"c", "q"}, {"d", "r"}, {"e", "s"}, {"f", "t"}, {"a", "u"}, {"b", "p"}},
       {0, 1, 4},
       5,
       {0, 1},
       {"c", "d", "a"}},
      {"titles descending, then artists in cycles",
       {{"f", "n"}, {"e", "l"}, {"d", "p"}, {"c", "k"}, {"b", "m"}, {"a", "o"}},
       {1, 2, 5},
       3,
       {0, 1},
       {"e", "a", "d"}},
  };
  mp3shelf::QtTrackList& list = form->track_list();
  // An invalid current index has row -1; it becomes "-" so that a lost current row fails a
  // comparison instead of indexing the list out of range.
  auto title = [&list](int row) {
    return row < 0 ? std::string("-") : std::string(list.RowData(row)->Title);
  };
  // The selected tracks as the commands see them, and as the view shows them.
  auto selected = [&] {
    std::set<std::string> titles;
    for (int row = 0; row < list.RowCount(); ++row) {
      if (list.IsSelected(row)) titles.insert(title(row));
    }
    return titles;
  };
  // Set as a side effect of shown(), so it holds the top row as of the last call. The lowest row
  // is searched for because selectedRows() promises no order.
  int top_shown = -1;
  auto shown = [&] {
    std::set<std::string> titles;
    top_shown = -1;
    for (const QModelIndex& i : List()->selectionModel()->selectedRows()) {
      titles.insert(title(i.row()));
      if (top_shown < 0 || i.row() < top_shown) top_shown = i.row();
    }
    return titles;
  };
  Show();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Action("N6")->trigger();
    // The recorder outlives a case, and ExpectOneCall at the end of the loop needs a count that
    // starts from zero.
    shell.calls.clear();
    ct::TagList tracks;
    ct::InitTagList(tracks);
    for (const Track& t : c.tracks) {
      ct::AppendFields(tracks, std::string("/m/") + t.title, t.title, t.artist, "album", "",
                       "genre", 1, 2000);
    }
    ct::ProgressTotal = static_cast<int32_t>(c.tracks.size());
    ct::FillFromCatalog(tracks, list, form->ports().progress);
    for (int row : c.selected) SelectRows({row});
    // NoUpdate moves the current cell without touching the selection. The current row stays
    // unselected, so the two are tested independently.
    List()->selectionModel()->setCurrentIndex(List()->model()->index(c.current, 2),
                                              QItemSelectionModel::NoUpdate);
    for (int column : c.columns) {
      SCOPED_TRACE(column);
      std::vector<std::string> before_rows;
      for (int row = 0; row < list.RowCount(); ++row) before_rows.push_back(title(row));
      const std::set<std::string> before = selected();
      // The commands and the view must agree before the click, or the comparisons after it would
      // prove nothing.
      ASSERT_EQ(shown(), before);
      const std::string current = title(List()->currentIndex().row());
      ClickColumn(column);
      for (int row = 0; row < list.RowCount(); ++row) {
        // A row that stayed in place would pass even if the selection were kept by row number
        // rather than by track.
        ASSERT_NE(title(row), before_rows[row]) << "the sort moves row " << row;
      }
      EXPECT_EQ(selected(), before);
      EXPECT_EQ(shown(), before);
      EXPECT_EQ(list.SelectedCount(), static_cast<int>(before.size()));
      // Relies on the shown() call just above, which refreshed top_shown after the sort.
      EXPECT_EQ(list.FirstSelected(), top_shown);
      EXPECT_EQ(title(List()->currentIndex().row()), current);
      EXPECT_EQ(List()->currentIndex().column(), 2);
    }
    Action("vbccb1")->trigger();
    std::string want = "#EXTM3U\r\n";
    // The outer loop sets the order of the entries; the inner one finds the artist by title, which
    // works because titles are unique within a case.
    for (const std::string& t : c.played) {
      for (const Track& track : c.tracks) {
        if (t == track.title)
          want += "#EXTINF:0," + std::string(track.artist) + " - " + t + "\r\n/m/" + t + "\r\n";
      }
    }
    EXPECT_EQ(Playlist(), want);
    ExpectOneCall("open", home.root() + "/PA.m3u");
  }
}

TEST_F(PlayTest, ToolBarButtonFollowsTheFocus) {
  const struct {
    const char* title;
    const char* genre;
  } kTracks[] = {{"r1", "Rock"}, {"p1", "Pop"}, {"r2", "Rock"}};
  ct::InitTagList(ct::Catalog);
  for (const auto& t : kTracks) {
    ct::AppendFields(ct::Catalog, std::string("/m/") + t.title, t.title, "A", "B", "", t.genre, 1,
                     2000);
  }
  form->findChild<QToolButton*>("SpeedButton2")->click();
  // The list row has the path /p/1 while the catalogue's tracks are under /m/, so the playlist
  // reveals whether the list or the tree supplied it.
  FillTitles({"x"});
  SelectRows({0});
  Show();
  auto* tree_view = Control<QTreeView>("TreeView1");
  const QModelIndex root = tree_view->model()->index(0, 0);
  QModelIndex rock;
  // The genre is found by its text, so the test does not depend on the order of the nodes.
  for (int i = 0; i < tree_view->model()->rowCount(root); ++i) {
    const QModelIndex genre = tree_view->model()->index(i, 0, root);
    if (genre.data().toString() == "Rock") rock = genre;
  }
  ASSERT_TRUE(rock.isValid());
  tree_view->setCurrentIndex(rock);

  tree_view->setFocus();
  form->findChild<QToolButton*>("SpeedButton3")->click();
  // Row "x" is still selected in the list, yet the focused tree wins: both Rock tracks are written
  // and the Pop one is not.
  EXPECT_EQ(Playlist(), "#EXTM3U\r\n#EXTINF:0,A - r1\r\n/m/r1\r\n#EXTINF:0,A - r2\r\n/m/r2\r\n");
  ExpectOneCall("open", home.root() + "/PA.m3u");

  List()->setFocus();
  form->findChild<QToolButton*>("SpeedButton4")->click();
  EXPECT_EQ(Playlist(), "#EXTM3U\r\n#EXTINF:0,artist - x\r\n/p/1\r\n");
  // The recorder was not cleared, so the first button's call is still at index 0.
  ASSERT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(shell.calls[1].verb, "Enqueue");
}

TEST_F(PlayTest, DoubleClickOpensTheRowsOwnFile) {
  FillTitles({"a", "b", "c"});
  Show();
  const QRect row = List()->visualRect(List()->model()->index(1, 0));
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, row.center());
  // Row 1 of three has the path /p/2. The track itself is handed over, and no playlist is written
  // on the way.
  ExpectOneCall("open", "/p/2");
  EXPECT_FALSE(Playlist());
}

TEST_F(PlayTest, AFailedWriteShowsTheErrorAndHandsNothingOver) {
  const std::string gone = home.root() + "/gone";
  // This folder is never created, so opening PA.m3u inside it fails.
  qputenv("HOME", gone.c_str());
  FillTitles({"a"});
  SelectRows({0});
  BoxWatcher watcher;
  Action("vbccb1")->trigger();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.boxes[0].text.toStdString(),
            "Cannot open file \"" + gone + "/PA.m3u\". No such file or directory");
  EXPECT_TRUE(shell.calls.empty());
}

// The desktop's own shell where no opener is installed: every hand-off tells why it did nothing,
// and the playlist is written all the same.
TEST_F(PlayTest, WithoutAnOpenerEveryHandOffShowsWhy) {
  TempTree empty_bin;
  // Restores PATH from a destructor, so it also happens when an ASSERT leaves the test early.
  struct Path {
    QByteArray old = qgetenv("PATH");
    ~Path() { qputenv("PATH", old); }
  } path;
  qputenv("PATH", empty_bin.root().c_str());
  ct::DesktopShell desktop;
  form = std::make_unique<TForm1>(&dialogs, desktop);
  FillTitles({"a"});
  SelectRows({0});
  Show();
  const struct {
    const char* name;
    std::function<void()> press;
  } kPresses[] = {
      {"Воспроизвести", [this] { Action("vbccb1")->trigger(); }},
      {"Добавить", [this] { Action("N7")->trigger(); }},
      {"a double-click",
       [this] {
         QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                            List()->visualRect(List()->model()->index(0, 0)).center());
       }},
  };
  for (const auto& p : kPresses) {
    SCOPED_TRACE(p.name);
    // A fresh watcher for each press makes the count of one apply to that press alone.
    BoxWatcher watcher;
    p.press();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(watcher.boxes[0].text, "Cannot start \"xdg-open\". No such file or directory");
  }
  // The first two presses write this same text, and the double-click leaves the file as it is.
  EXPECT_EQ(Playlist(), "#EXTM3U\r\n#EXTINF:0,artist - a\r\n/p/1\r\n");
  form.reset();  // before the shell it was given
}

}  // namespace
}  // namespace window_test
