// The search field of the tool bar: typing fills the list with the matches, Esc and the clear
// button put back what the list showed, Enter and the play button work on the results, a scan or
// a clear ends the search, and a keystroke cancels the search it replaces.
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "CT/catalog/tag_list.h"
#include "CT/search/search_index.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// The searches' pieces run in place, but the first thread that asks is held at its call
// `hold_at` (from 1) until Open(): its search is still running while the next keystrokes arrive.
// A search checks for a stop while it looks for its tracks (its first call) and then gathers
// them (its second): held at the second, it ends complete, however late.
class GatedThreads : public ct::SearchThreads {
 public:
  explicit GatedThreads(int hold_at) : hold_at_(hold_at) {}
  void RunPieces(size_t count, const std::function<void(size_t)>& piece) override {
    bool gated = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!gated_) gated_ = std::this_thread::get_id();
      gated = *gated_ == std::this_thread::get_id();
      if (gated && ++calls_ == hold_at_) {
        held_ = true;
        opened_.wait(lock, [this] { return open_; });
      }
    }
    for (size_t i = 0; i < count; ++i) piece(i);
    if (gated) returned_.store(calls_);
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  // Whether the held search waits in the gate.
  bool holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  // How many times the held search had asked when it last returned (0: not yet).
  int returned() const { return returned_.load(); }

 private:
  const int hold_at_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false, held_ = false;
  std::optional<std::thread::id> gated_;
  int calls_ = 0;
  std::atomic<int> returned_{0};
};

class SearchFieldTest : public WindowTest {
 protected:
  SearchFieldTest() : old_home_(qgetenv("HOME")) {
    qputenv("HOME", home.root().c_str());
    folder.AddTrack("1.mp3", {"Группа крови", "Кино", "Звезда", 17});
    folder.AddTrack("2.mp3", {"Second", "Artist", "Album", 255});
    folder.AddTrack("3.mp3", {"Кукушка", "Кино", "Солнце", 17});
    folder.AddTrack("4.mp3", {"Other", "Zed", "", 0});
    folder.AddTrack("5.mp3", {"Ёлка", "Кукрыниксы", "", 0});
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  ~SearchFieldTest() override {
    early_gate.Open();
    late_gate.Open();
    form.reset();
    qputenv("HOME", old_home_);
  }
  void Scan(const std::string& root) {
    dialogs.folder_answers.push_back(root);
    Action("MP31")->trigger();
  }
  QLineEdit* Field() { return Control<QLineEdit>("Edit1"); }
  QString Status() { return Control<QLabel>("StatusBar1Panel0")->text(); }
  // Types `text` into the field, key by key, as a keyboard does (Cyrillic too).
  void Type(const QString& text) {
    Field()->setFocus();
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, Field(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
  // Types `text` into the field, key by key, and waits until the list shows `titles`.
  void TypeAndWait(const QString& text, const QStringList& titles) {
    Type(text);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Column(0) == titles; }, 20000))
        << Field()->text().toStdString() << Column(0).join(",").toStdString();
  }
  // The titles of the rows whose artist is `artist`, in the list's order.
  QStringList TitlesBy(const QString& artist) {
    QStringList titles;
    const QStringList artists = Column(1), all = Column(0);
    for (int i = 0; i < all.size(); ++i) {
      if (artists[i] == artist) titles << all[i];
    }
    return titles;
  }
  // The titles of `order` that are among `wanted`, in the order of `order`.
  static QStringList InOrder(const QStringList& order, const QStringList& wanted) {
    QStringList titles;
    for (const QString& t : order) {
      if (wanted.contains(t)) titles << t;
    }
    return titles;
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& i : List()->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  void SelectRows(std::initializer_list<int> rows) {
    for (int row : rows) {
      List()->selectionModel()->select(List()->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  std::optional<std::string> Playlist() const {
    std::ifstream in(home.root() + "/PA.m3u", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TempTree folder, home;
  GatedThreads early_gate{1}, late_gate{2};

 private:
  QByteArray old_home_;
};

TEST_F(SearchFieldTest, FieldSitsInTheEmptyPanelWithItsPlaceholderAndShortcuts) {
  auto* panel = Control<QFrame>("Panel3");
  ASSERT_EQ(Field()->parentWidget(), panel);
  EXPECT_EQ(Field()->placeholderText(), "Найти");
  EXPECT_GE(Field()->width(), panel->width() - 8);
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Field()->hasFocus()) << "Ctrl+F";
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Slash);
  EXPECT_TRUE(Field()->hasFocus()) << "/";
  EXPECT_EQ(Field()->text(), "") << "the / that focuses it is not typed";
}

// The panel keeps its width at the form's size at start and takes whatever the window gains
// beyond it; the field fills the panel; the magnifier and the bevel follow the panel's right edge,
// and no other control of the tool bar moves or changes size.
TEST_F(SearchFieldTest, TheFieldTakesThePanelsWidthAndGrowsWithTheWindow) {
  auto* panel = Control<QFrame>("Panel3");
  const char* const others[] = {"Panel1", "Panel2", "Panel4", "SpeedButton2", "Bevel1"};
  auto geometries = [&] {
    std::vector<QRect> at;
    for (const char* name : others) at.push_back(Control<QWidget>(name)->geometry());
    return at;
  };
  const std::vector<QRect> start = geometries();
  const QRect panel_start = panel->geometry();
  ASSERT_EQ(form->width(), 606);
  ASSERT_EQ(panel_start.width(), 80);
  const struct {
    int window_width, panel_width;
  } kWidths[] = {{906, 380}, {1206, 680}, {500, 80}, {606, 80}};
  Field()->setFocus();
  for (const auto& w : kWidths) {
    SCOPED_TRACE(w.window_width);
    form->resize(w.window_width, form->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Field()->isVisible());
    EXPECT_TRUE(Field()->hasFocus()) << "the user types on while the window is resized";
    EXPECT_EQ(panel->width(), w.panel_width);
    EXPECT_EQ(panel->x(), panel_start.x());
    EXPECT_TRUE(panel->contentsRect().contains(Field()->geometry())) << "inside the bevel";
    EXPECT_GE(Field()->width(), panel->contentsRect().width() - 4) << "the panel's width";
    if (w.window_width >= 606) {
      const int grown = w.panel_width - 80;
      std::vector<QRect> expected = start;
      for (size_t i = 3; i < expected.size(); ++i) expected[i].translate(grown, 0);
      EXPECT_EQ(geometries(), expected);
    }
  }
}

// Esc and the clear button put back the rows as sorted, the selection and the current row.
TEST_F(SearchFieldTest, TypingShowsTheMatchesAndEmptyingPutsBackTheListAsItWas) {
  for (const bool by_button : {false, true}) {
    SCOPED_TRACE(by_button ? "clear button" : "Esc");
    Action("N6")->trigger();
    Scan(folder.root());
    const QStringList catalogue_order = Column(0);
    const QStringList kino = TitlesBy("Кино");
    ASSERT_EQ(kino.size(), 2);
    ClickColumn(0);  // sorted by title: not the catalogue's order
    const QStringList sorted = Column(0);
    const QStringList paths = Column(4);
    ASSERT_NE(sorted, catalogue_order);
    SelectRows({1, 3});
    List()->selectionModel()->setCurrentIndex(List()->model()->index(3, 2),
                                              QItemSelectionModel::NoUpdate);

    TypeAndWait("кино", kino);
    EXPECT_EQ(Status(), "2");
    EXPECT_EQ(Column(1), QStringList({"Кино", "Кино"}));
    EXPECT_EQ(Column(3), QStringList({"Rock", "Rock"}));
    EXPECT_EQ(TitlesBy("Кино"), kino) << "in catalogue order";
    TypeAndWait(" кук", {"Кукушка"});  // narrows

    if (by_button) {
      auto* clear = Field()->findChild<QPushButton*>("Edit1Clear");
      ASSERT_NE(clear, nullptr);
      EXPECT_TRUE(clear->isVisible());
      QTest::mouseClick(clear, Qt::LeftButton);
    } else {
      QTest::keyClick(Field(), Qt::Key_Escape);
    }
    EXPECT_EQ(Field()->text(), "");
    EXPECT_EQ(Column(0), sorted);
    EXPECT_EQ(Column(4), paths);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(List()->currentIndex().row(), 3);
    EXPECT_EQ(List()->currentIndex().column(), 2);
    EXPECT_EQ(Status(), "5");
  }
}

TEST_F(SearchFieldTest, EnterGoesToTheFirstResultAndPlayWorksOnTheSelectedResults) {
  Scan(folder.root());
  const QStringList kino = TitlesBy("Кино");
  TypeAndWait("rbyj", kino);  // the other keyboard layout
  QTest::keyClick(Field(), Qt::Key_Return);
  EXPECT_TRUE(List()->hasFocus());
  EXPECT_EQ(SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(List()->currentIndex().row(), 0);

  // Back in the field, the play button plays the list's selected rows, not the tree's node.
  Field()->setFocus();
  SelectRows({1});
  Control<QToolButton>("SpeedButton3")->click();
  ASSERT_EQ(shell.calls.size(), 1u);
  const std::optional<std::string> playlist = Playlist();
  ASSERT_TRUE(playlist);
  for (int row : {0, 1}) {
    EXPECT_NE(playlist->find(form->track_list().RowData(row)->Path), std::string::npos) << row;
  }
  EXPECT_EQ(playlist->find("/2.mp3"), std::string::npos) << "only the selected rows";
}

TEST_F(SearchFieldTest, AScanOrAClearEndsTheSearchWithoutPuttingBackTheRows) {
  Scan(folder.root());
  const QStringList kino = TitlesBy("Кино");
  TypeAndWait("kino", kino);  // transliterated

  TempTree more;
  more.AddTrack("x.mp3", {"Новая", "Кино", "", 0});
  Scan(more.root());
  EXPECT_EQ(Field()->text(), "");
  EXPECT_EQ(Column(0), kino + QStringList{"Новая"}) << "the scan adds below the results";
  // The search now looks through the new catalogue only, and Esc puts back the list as the scan
  // left it.
  TypeAndWait("кино", {"Новая"});
  QTest::keyClick(Field(), Qt::Key_Escape);
  EXPECT_EQ(Column(0), kino + QStringList{"Новая"});

  BoxWatcher boxes;
  TypeAndWait("нов", {"Новая"});
  Action("N6")->trigger();
  EXPECT_EQ(Field()->text(), "");
  EXPECT_EQ(List()->model()->rowCount(), 0);
  Type("кино");
  QCoreApplication::processEvents();
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(Status(), "Пусто") << "no catalogue to search";
  EXPECT_TRUE(boxes.boxes.empty());
}

// A keystroke's result and Esc each repaint the list once: the view is laid out for its new rows
// as they are swapped in, not on its timer after the paint the swap asked for.
TEST_F(SearchFieldTest, ARowsSwapPaintsTheListOnce) {
  Scan(folder.root());
  const QStringList all = Column(0);
  struct Paints : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
    int count = 0;
  } paints;
  QTest::qWait(50);
  List()->viewport()->installEventFilter(&paints);
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "result");
    paints.count = 0;
    if (esc) {
      QTest::keyClick(Field(), Qt::Key_Escape);
      EXPECT_EQ(Column(0), all);
    } else {
      Type("ц");
      EXPECT_TRUE(QTest::qWaitFor([&] { return Column(0).size() < all.size(); }, 20000));
    }
    // Long enough for the view's timer, which runs at the next turn of the event loop.
    QTest::qWait(50);
    EXPECT_EQ(paints.count, 1);
  }
}

// The index is made after the scan without holding input: a query typed meanwhile reaches the
// field, leaves the list as the scan filled it, and is searched once the index is there.
TEST_F(SearchFieldTest, AQueryTypedWhileTheIndexIsMadeIsSearchedOnceItIs) {
  form->SetSearchThreads(&early_gate);  // the build asks first, and waits in the gate
  Scan(folder.root());
  ASSERT_TRUE(QTest::qWaitFor([&] { return early_gate.holding(); }, 20000));
  const QStringList all = Column(0);
  ASSERT_EQ(all.size(), 5);
  Type("кино");
  EXPECT_EQ(Field()->text(), "кино") << "the keys are not held";
  QCoreApplication::processEvents();
  EXPECT_EQ(Column(0), all);
  EXPECT_EQ(Status(), "5") << "not told that there is nothing to search";
  early_gate.Open();
  const QStringList kino = InOrder(all, {"Группа крови", "Кукушка"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return Column(0) == kino; }, 20000));
  EXPECT_EQ(Status(), "2");
  QTest::keyClick(Field(), Qt::Key_Escape);
  EXPECT_EQ(Column(0), all);
}

// Held while it looks for its tracks, the replaced search is told to stop; held after, it ends
// complete once the newer one is shown, and is not shown either.
TEST_F(SearchFieldTest, AKeystrokeCancelsTheSearchItReplacesAndOnlyTheNewestIsShown) {
  Scan(folder.root());
  const QStringList kuk = InOrder(Column(0), {"Кукушка", "Ёлка"});
  for (GatedThreads* gate : {&early_gate, &late_gate}) {
    const bool early = gate == &early_gate;
    SCOPED_TRACE(early ? "held looking" : "held gathering");
    form->SetSearchThreads(gate);
    // "к" waits in the gate; "ку" and "кук" search meanwhile, and the input is not held.
    Type("к");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->holding(); }, 20000));
    TypeAndWait("ук", kuk);
    EXPECT_EQ(Field()->text(), "кук");
    const int held_at = early ? 1 : 2;
    EXPECT_LT(gate->returned(), held_at) << "the first search is still waiting";
    gate->Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->returned() >= held_at; }, 20000));
    QTest::qWait(1);
    QCoreApplication::processEvents();
    if (early) {
      EXPECT_EQ(gate->returned(), 1) << "told to stop, it never gathered its tracks";
    }
    EXPECT_EQ(Column(0), kuk) << "a replaced search is never shown";
    QTest::keyClick(Field(), Qt::Key_Escape);
    form->SetSearchThreads(nullptr);
  }
}

}  // namespace
}  // namespace window_test
