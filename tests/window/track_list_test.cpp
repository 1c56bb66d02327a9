// The track list's adapter: batched inserts, views into the records' texts, the selection and
// focus as the commands read them, and the holds on the catalogue.
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/text.h"
#include "window_fixture.h"

namespace window_test {
namespace {

class TrackListTest : public WindowTest {
 protected:
  mp3shelf::QtTrackList& list() { return form->track_list(); }
};

TEST_F(TrackListTest, AnUpdateReachesTheViewAsOneInsert) {
  QSignalSpy inserts(List()->model(), &QAbstractItemModel::rowsInserted);
  list().BeginUpdate();
  for (int i = 0; i < 1000; ++i) {
    const int32_t row = list().AddRow("t", nullptr);
    list().AddSubItem(row, "a");
  }
  EXPECT_EQ(list().RowCount(), 1000) << "the logic sees its rows at once";
  EXPECT_EQ(List()->model()->rowCount(), 0) << "the view only at the end";
  list().EndUpdate();
  ASSERT_EQ(inserts.count(), 1);
  EXPECT_EQ(inserts[0][1].toInt(), 0);
  EXPECT_EQ(inserts[0][2].toInt(), 999);

  // Outside an update each row is shown as it comes, its sub-items too.
  const int32_t row = list().AddRow("u", nullptr);
  list().AddSubItem(row, "x");
  EXPECT_EQ(inserts.count(), 2);
  EXPECT_EQ(Column(1).value(1000), "x");
}

TEST_F(TrackListTest, RowsShowTheirRecordsTextsWithoutCopies) {
  ct::TagList records;
  ct::InitTagList(records);
  // Windows-1251 text, and a path that is not valid UTF-8: shown as the file system decodes it.
  ct::AppendFields(records, "/m/\xC0.mp3", ct::Utf8ToCp1251("Ёлка"), "A\x98", "", "", "Pop", 1, 1);
  ct::ProgressTotal = 1;
  ct::FillFromCatalog(records, list(), form->ports().progress);
  ASSERT_EQ(list().RowCount(), 1);
  EXPECT_EQ(list().Caption(0).data(), records.First->Title.data()) << "a view, not a copy";
  EXPECT_EQ(list().SubItem(0, 3).data(), records.First->Path.data());
  EXPECT_EQ(list().RowData(0), records.First);
  EXPECT_EQ(list().SubItem(0, 4), "");
  EXPECT_EQ(Column(0).value(0), "Ёлка");
  EXPECT_EQ(Column(1).value(0), QString::fromUtf8("A\u0098"));
  EXPECT_EQ(Column(3).value(0), "Pop");
  EXPECT_EQ(Column(4).value(0), QFile::decodeName(QByteArray("/m/\xC0.mp3")));

  // A row of the same record given its texts one by one keeps those texts, also through a sort,
  // while the record's own row still shows views of the record's.
  const int32_t other = list().AddRow(std::string("0 first"), records.First);
  list().AddSubItem(other, records.First->Artist);
  list().AddSubItem(other, std::string("own album"));
  ct::SortByColumn(list(), 0);
  EXPECT_EQ(list().Caption(0), "0 first");
  EXPECT_EQ(list().SubItem(0, 0), "A\x98");
  EXPECT_EQ(list().SubItem(0, 1), "own album");
  EXPECT_EQ(list().SubItem(0, 2), "");
  EXPECT_EQ(list().Caption(1).data(), records.First->Title.data());
  EXPECT_EQ(Column(2).value(0), "own album");

  // The rows keep the store alive once the catalogue has dropped it; a clear lets it go.
  const std::weak_ptr<ct::CatalogStore> store = records.Store;
  records = ct::TagList{};
  EXPECT_FALSE(store.expired());
  list().BeginUpdate();
  list().Clear();
  list().EndUpdate();
  EXPECT_TRUE(store.expired());
  EXPECT_EQ(List()->model()->rowCount(), 0);
}

TEST_F(TrackListTest, FillStepsTheProgressBarAndEndsAtZero) {
  auto* bar = Control<QProgressBar>("ProgressBar1");
  QSignalSpy values(bar, &QProgressBar::valueChanged);
  FillTitles(std::vector<std::string>(5000, "t"));
  EXPECT_EQ(bar->maximum(), 5000);
  EXPECT_EQ(bar->value(), 0);
  ASSERT_GE(values.count(), 3);
  EXPECT_EQ(values[values.count() - 2][0].toInt(), 5000) << "the last step is shown";

  ct::ProgressBar& progress = form->ports().progress;
  progress.SetMax(0);
  EXPECT_GT(bar->maximum(), bar->minimum()) << "an empty range shows an empty bar, not a busy one";
  progress.SetMax(2);
  progress.SetStep(1);
  for (int i = 0; i < 2; ++i) progress.StepIt();
  EXPECT_EQ(bar->value(), 2);
  progress.StepIt();
  EXPECT_EQ(bar->value(), 0) << "a step past the end starts over";
}

TEST_F(TrackListTest, SelectionAndFocusAreTheViews) {
  FillTitles({"a", "b", "c", "d", "e", "f"});
  QItemSelectionModel* selection = List()->selectionModel();
  EXPECT_EQ(list().SelectedCount(), 0);
  EXPECT_EQ(list().FirstSelected(), -1);
  selection->select(List()->model()->index(4, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(List()->model()->index(1, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(list().SelectedCount(), 2);
  EXPECT_EQ(list().FirstSelected(), 1) << "the first from the top, not the first selected";
  EXPECT_TRUE(list().IsSelected(4));
  EXPECT_FALSE(list().IsSelected(3));
  EXPECT_FALSE(list().IsSelected(99));

  form->show();
  List()->setFocus();
  EXPECT_TRUE(list().HasFocus());
  form->findChild<QTreeView*>("TreeView1")->setFocus();
  EXPECT_FALSE(list().HasFocus());
}

// New rows repaint what they change, and what the window shows is what a whole repaint draws.
// The list lays its children out again for every new set of rows, which used to repaint both
// scroll bars each time: the horizontal one must be left alone while the vertical one stays, the
// vertical one repainted when its slider changes and only then, and every bar must be right on
// the screen when the vertical one comes or goes with the rows.
TEST_F(TrackListTest, NewRowsRepaintWhatTheyChangeAndNoMore) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  struct Paints : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
    int count = 0;
  } horizontal_paints, vertical_paints;
  List()->horizontalScrollBar()->installEventFilter(&horizontal_paints);
  List()->verticalScrollBar()->installEventFilter(&vertical_paints);
  const struct {
    const char* name;
    int rows;
    bool vertical_bar, horizontal_repainted, vertical_repainted;
  } kSwaps[] = {
      {"many rows", 300, true, true, true},
      {"fewer: the slider grows", 200, true, false, true},
      {"as many again", 200, true, false, false},
      {"many more: the slider is as short as it gets", 5000, true, false, true},
      {"more still: it stays so", 6000, true, false, false},
      {"a few: the vertical bar goes", 3, false, true, false},
      {"a few again", 4, false, false, false},
      {"many: it comes back", 300, true, true, true},
  };
  for (const auto& swap : kSwaps) {
    SCOPED_TRACE(swap.name);
    ct::TrackRows rows;
    for (int i = 0; i < swap.rows; ++i) {
      const int32_t row = rows.Add("title " + std::to_string(i), nullptr);
      rows.AddSubItem(row, "artist");
    }
    QTest::qWait(20);
    horizontal_paints.count = vertical_paints.count = 0;
    list().model().SwapRows(rows);
    List()->doItemsLayout();
    QTest::qWait(50);  // the scroll area's queued layout, then the paint
    EXPECT_EQ(List()->verticalScrollBar()->isVisible(), swap.vertical_bar);
    EXPECT_EQ(horizontal_paints.count > 0, swap.horizontal_repainted);
    EXPECT_EQ(vertical_paints.count > 0, swap.vertical_repainted);
    const QImage shown = form->screen()->grabWindow(form->winId()).toImage();
    const QImage whole = form->grab().toImage();
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown.convertToFormat(whole.format()) == whole) << "stale pixels on the screen";
  }
}

// The list draws the text of a cell that fits its column itself and leaves the rest to the
// style: its cells must look as the style draws them, pixel for pixel. Texts that fit, with and
// without the picture in front of the caption, Cyrillic and Latin with diacritics; texts too long
// for their column (elided); empty ones; one with a line break; selected rows, the focused cell,
// the window active and not, the list disabled.
TEST_F(TrackListTest, CellsLookAsTheStyleDrawsThem) {
  const struct {
    const char *title, *artist, *album, *genre;
  } kRows[] = {
      {"Ёлка", "Кино", "Группа крови", "Rock"},
      {"Jóga", "Björk", "Homogenic", ""},
      {"", "A very long artist name that the column cannot hold", "LP", "Pop"},
      {"Two\nlines", "ж", "Ж", "Speech"},
      {"Звезда по имени Солнце, долгая версия", "Цой", "", "Rock"},
  };
  list().BeginUpdate();
  for (const auto& r : kRows) {
    const int32_t row = list().AddRow(ct::Utf8ToCp1251(r.title), nullptr);
    for (const char* text : {r.artist, r.album, r.genre, "/m/a.mp3"}) {
      list().AddSubItem(row, ct::Utf8ToCp1251(text));
    }
  }
  list().EndUpdate();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  List()->setFocus();
  QItemSelectionModel* selection = List()->selectionModel();
  selection->setCurrentIndex(List()->model()->index(2, 1), QItemSelectionModel::NoUpdate);
  for (const int row : {0, 2}) {
    selection->select(List()->model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Texts of their own colour in each state of the window, so that a text drawn in another
  // state's colour shows.
  QPalette palette = List()->palette();
  palette.setColor(QPalette::Inactive, QPalette::Text, Qt::darkGreen);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::yellow);
  palette.setColor(QPalette::Disabled, QPalette::Text, Qt::darkRed);
  List()->setPalette(palette);

  QStyledItemDelegate style_cells;
  QAbstractItemDelegate* own_cells = List()->itemDelegate();
  auto differing_pixels = [&] {
    const QImage own = List()->viewport()->grab().toImage();
    List()->setItemDelegate(&style_cells);
    const QImage style = List()->viewport()->grab().toImage();
    List()->setItemDelegate(own_cells);
    if (own.size() != style.size()) return -1;
    int differing = 0;
    for (int y = 0; y < own.height(); ++y) {
      for (int x = 0; x < own.width(); ++x) differing += own.pixel(x, y) != style.pixel(x, y);
    }
    return differing;
  };
  EXPECT_EQ(differing_pixels(), 0) << "the window active, the list focused";
  form->findChild<QTreeView*>("TreeView1")->setFocus();
  EXPECT_EQ(differing_pixels(), 0) << "the list not focused";
  QWidget other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(differing_pixels(), 0) << "the window inactive";
  List()->setEnabled(false);
  EXPECT_EQ(differing_pixels(), 0) << "the list disabled";
}

// Keys of a report-style list: Home and End go to the first and the last row, with Shift from
// the anchor to there; Shift+F10 opens the popup menu as the Menu key does.
TEST_F(TrackListTest, HomeEndAndTheContextMenuKeys) {
  FillTitles({"a", "b", "c", "d", "e", "f"});
  form->show();
  List()->setFocus();
  List()->setCurrentIndex(List()->model()->index(2, 1));
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int current, first_selected, selected;
  } kKeys[] = {
      {"End", Qt::Key_End, Qt::NoModifier, 5, 5, 1},
      {"Home", Qt::Key_Home, Qt::NoModifier, 0, 0, 1},
      {"Shift+End", Qt::Key_End, Qt::ShiftModifier, 5, 0, 6},
      {"Home again", Qt::Key_Home, Qt::NoModifier, 0, 0, 1},
      {"End again", Qt::Key_End, Qt::NoModifier, 5, 5, 1},
      {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 0, 0, 6},
  };
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.name);
    QTest::keyClick(List(), k.key, k.modifiers);
    EXPECT_EQ(List()->currentIndex().row(), k.current);
    EXPECT_EQ(List()->currentIndex().column(), 1) << "the column stays";
    EXPECT_EQ(list().FirstSelected(), k.first_selected);
    EXPECT_EQ(list().SelectedCount(), k.selected);
  }

  auto* popup = Control<QMenu>("PopupMenu1");
  auto open_by = [&](const char* name, const std::function<void()>& press) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(popup->isVisible());
    press();
    EXPECT_TRUE(popup->isVisible());
    popup->hide();
  };
  open_by("Shift+F10", [&] { QTest::keyClick(List(), Qt::Key_F10, Qt::ShiftModifier); });
  open_by("Menu key", [&] {
    // The platform turns the Menu key into a context-menu event of the focused widget.
    const QPoint at(5, 5);
    QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, at,
                               List()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(List()->viewport(), &menu_key);
  });
  QTest::keyClick(List(), Qt::Key_F10);
  EXPECT_FALSE(popup->isVisible()) << "F10 alone is not the menu key";
}

}  // namespace
}  // namespace window_test
