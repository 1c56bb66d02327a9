// The long parts of the commands, as the window runs them: off its thread, with the window's
// own events going on meanwhile, every input held, and Esc stopping a work that counts.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/error.h"
#include "Main/qt_tree.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using Clock = std::chrono::steady_clock;

// Waits on the work's thread, at most a few seconds, until `done` says so.
template <class Done>
bool WaitOnWork(Done done) {
  // The limit is ten seconds on the steady clock, which changes to the system time don't move. A
  // condition that never comes true ends as false, which the callers check, so the test fails
  // instead of hanging.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    // The pause keeps the poll from spinning on a core while the window's thread does the things
    // being waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class LongWorkTest : public WindowTest {
 protected:
  QLabel* Panel() { return Control<QLabel>("StatusBar1Panel0"); }
  QProgressBar* Bar() { return Control<QProgressBar>("ProgressBar1"); }
};

TEST_F(LongWorkTest, TheWindowGoesOnWhileInputIsHeldAndEscStops) {
  form->show();
  FillTitles({"a", "b"});
  // The bar's maximum drops to 0 while the work runs, so the usual value has to be taken before
  // Run for the comparison at the end.
  const int max_before = Bar()->maximum();
  // Both threads share this: the work writes `done` and polls `stop`, while the window shows the
  // count and Esc raises the stop. It is declared out here so that it outlives the work.
  ct::WorkProgress progress;
  std::thread::id work_thread;
  // Starts at a value the bar is not expected to have, so the check for 0 below also fails if the
  // timer never saw the count.
  int busy_max = -1;
  bool seen_count = false;
  // On the window's thread while the work runs: the panel shows the work's count, so the
  // window's timers and paints go on. Then commands are tried (all held), then Esc.
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    // The timer fires every 5 ms, so early ticks may find the panel without the count yet, and
    // later ones come after the commands were sent. Both return here, and the inputs go out
    // exactly once.
    if (seen_count || Panel()->text() != "42") return;
    seen_count = true;
    // Read before Esc is sent, because the end of the work gives the bar its range back. A
    // QProgressBar whose minimum and maximum are both 0 shows as busy.
    busy_max = Bar()->maximum();
    Action("N6")->trigger();  // "Очистить список"
    QTest::mouseClick(Control<QToolButton>("SpeedButton2"), Qt::LeftButton);
    QTest::keyClick(List(), Qt::Key_Delete);
    // Esc goes last: the work waits for the stop it causes, so the three commands above are tried
    // while the work is surely still running.
    QTest::keyClick(List(), Qt::Key_Escape);
  });
  poke.start(5);
  bool stopped = false;
  // Run returns only when the work has ended, and handles the window's events until then. That is
  // why the lambdas may capture locals by reference and why the plain variables can be read after
  // it.
  form->ports().work.Run(
      [&] {
        work_thread = std::this_thread::get_id();
        // The list has two rows here, so a panel reading "42" can't be a row count and must come
        // from the work's progress.
        progress.done = 42;
        stopped = WaitOnWork([&] { return progress.stop.load(); });
      },
      &progress);
  poke.stop();
  EXPECT_NE(work_thread, std::this_thread::get_id());
  EXPECT_TRUE(seen_count);
  EXPECT_TRUE(stopped) << "Esc reached the work";
  EXPECT_EQ(busy_max, 0) << "the bar was busy";
  EXPECT_EQ(Bar()->maximum(), max_before) << "and shows its range again";
  EXPECT_EQ(List()->model()->rowCount(), 2) << "the clear was held";
  EXPECT_TRUE(form->tree().model().root()->children.empty()) << "the magnifier was held";

  // Afterwards the window takes commands again.
  Action("N6")->trigger();
  // The same action that was held above now empties the list, so the two rows counted before were
  // there because of the hold and not because the action does nothing.
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(Panel()->text(), "0");
}

// Counts the events of each type that reach the objects it watches, past the application's
// event filters.
class Arrivals : public QObject {
 public:
  // Filters set on an object run after those set on the application, so an event stopped there is
  // never counted here.
  void Watch(QObject* object) { object->installEventFilter(this); }
  // Adds up the counts of the given types, a type not seen counting as 0. With one
  // ShortcutOverride and no Shortcut, asking for both gives 1, so a result of 0 means that none of
  // them arrived.
  int Of(const std::vector<QEvent::Type>& types) const {
    int n = 0;
    for (QEvent::Type type : types) {
      const auto found = counts_.find(type);
      if (found != counts_.end()) n += found->second;
    }
    return n;
  }
  void Clear() { counts_.clear(); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    ++counts_[event->type()];
    // False lets the event go on to its object. Returning true would swallow it, and the inputs
    // sent after the work would have no effect to observe.
    return false;
  }

 private:
  std::map<QEvent::Type, int> counts_;
};

void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  // `button` is the one that changed and `buttons` those held down, so a drag move passes NoButton
  // with LeftButton held. sendEvent delivers before it returns, so the event can live on the
  // stack.
  QMouseEvent event(type, at, to->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(to, &event);
}

// Every kind of input, sent to a widget it would change while a command's long part runs: none
// reaches a widget of the window, and nothing changes. Once the command is over, the same input
// reaches its widget again and, where the window shows it, has its effect.
TEST_F(LongWorkTest, EveryKindOfInputIsHeldUntilTheWorkEnds) {
  TempTree music;
  music.AddTrack("a.mp3", {"Dropped", "A", "B", 1});
  ct::InitTagList(ct::Catalog);
  ct::AppendFields(ct::Catalog, "/m/r", "r", "A", "B", "", "Rock", 1, 2000);
  form->resize(800, 600);
  form->show();
  QCoreApplication::processEvents();
  Control<QToolButton>("SpeedButton2")->click();
  // A hundred rows are more than an 800 by 600 window can show, which gives the wheel inputs
  // something to scroll.
  FillTitles(std::vector<std::string>(100, "t"));
  auto* tree = Control<QTreeView>("TreeView1");
  auto* popup = Control<QMenu>("PopupMenu1");
  auto* file_menu = Control<QMenu>("N1");
  int shortcuts = 0;
  QShortcut shortcut(
      QKeySequence(Qt::CTRL | Qt::Key_J), form.get(), [&] { ++shortcuts; },
      Qt::ApplicationShortcut);
  Arrivals arrivals;
  arrivals.Watch(form.get());
  // The native window is an object apart from the widget and exists once the form has been shown,
  // so the watching is set up after show().
  arrivals.Watch(form->windowHandle());
  arrivals.Watch(&shortcut);
  // findChildren goes down through all levels, so viewports and scroll bars are included, but only
  // widgets that exist by now are watched.
  for (QWidget* widget : form->findChildren<QWidget*>()) arrivals.Watch(widget);

  bool drag_taken = false;
  auto drag = [&](QEvent::Type type) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(music.root()))});
    const QPoint at = form->rect().center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    if (type == QEvent::DragEnter) {
      QDragEnterEvent event(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form.get(), &event);
      drag_taken = event.isAccepted();
    } else if (type == QEvent::DragMove) {
      // A move over a window that took the drag comes taken, unless the window refuses it.
      QDragMoveEvent event(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
      event.acceptProposedAction();
      QCoreApplication::sendEvent(form.get(), &event);
      // reset() leaves drag_taken false and this event starts out accepted, so a held move must
      // come back refused, or observed() would differ.
      drag_taken = event.isAccepted();
    } else {
      QDropEvent event(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form.get(), &event);
      drag_taken = event.isAccepted();
    }
  };
  // visualRect is in the viewport's coordinates, which is why the mouse, wheel and menu events
  // using these points go to the viewport and not to the list itself.
  auto row = [&](int row) { return List()->visualRect(List()->model()->index(row, 0)).center(); };
  // What the input below could change.
  auto observed = [&] {
    QStringList rows;
    for (const QModelIndex& i : List()->selectionModel()->selectedRows())
      rows << QString::number(i.row());
    // selectedRows promises no order, so the rows are sorted to make equal selections give equal
    // text. Sorting as strings puts "10" before "9", which does no harm in a comparison.
    rows.sort();
    return QStringList{
        "rows " + QString::number(List()->model()->rowCount()),
        "selected " + rows.join(','),
        "current " + QString::number(List()->currentIndex().row()),
        "scrolled " + QString::number(List()->verticalScrollBar()->value()),
        "popup " + QString::number(popup->isVisible()),
        "menu " + QString::number(file_menu->isVisible()),
        "node " + tree->currentIndex().data().toString(),
        "handed over " + QString::number(shell.calls.size()),
        "shortcuts " + QString::number(shortcuts),
        "drag taken " + QString::number(drag_taken),
    }
        .join("; ")
        .toStdString();
  };
  auto reset = [&] {
    popup->hide();
    file_menu->hide();
    List()->clearSelection();
    // Row 2 becomes current without being selected. The inputs aim at rows 3 to 6, so any that
    // gets through moves the current row or the selection: Key_Down, for one, goes from row 2 to
    // 3.
    List()->selectionModel()->setCurrentIndex(List()->model()->index(2, 0),
                                              QItemSelectionModel::NoUpdate);
    List()->scrollToTop();
    tree->selectionModel()->clear();
    drag_taken = false;
  };
  // Made once: the device stays registered with the application.
  static QPointingDevice* const touch_screen = QTest::createTouchDevice();
  const QPointingDevice stylus("stylus", 1, QInputDevice::DeviceType::Stylus,
                               QPointingDevice::PointerType::Pen,
                               QInputDevice::Capability::Position, 1, 1);
  auto tablet = [&](QEvent::Type type) {
    const QPoint at = row(5);
    QTabletEvent event(type, &stylus, at, List()->viewport()->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
    QCoreApplication::sendEvent(List()->viewport(), &event);
  };

  const struct {
    const char* name;
    std::vector<QEvent::Type> types;
    std::function<void()> send;
    // When false, the pass after the work checks only that the events arrive. The pass during the
    // work compares observed() for every input regardless.
    bool shows;  // whether the window shows its effect
  } kInputs[] = {
      {"wheel over the list",
       {QEvent::Wheel},
       [&] {
         // A vertical angle of -120 is one wheel notch downwards, the direction that has room
         // after reset() scrolls to the top.
         QWheelEvent wheel(row(5), List()->viewport()->mapToGlobal(row(5)), {}, {0, -120},
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(List()->viewport(), &wheel);
       },
       true},
      {"wheel over the list's scroll bar",
       {QEvent::Wheel},
       [&] {
         QScrollBar* bar = List()->verticalScrollBar();
         const QPoint at = bar->rect().center();
         QWheelEvent wheel(at, bar->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(bar, &wheel);
       },
       true},
      {"press on a row",
       {QEvent::MouseButtonPress},
       [&] {
         SendMouse(List()->viewport(), QEvent::MouseButtonPress, row(5), Qt::LeftButton,
                   Qt::LeftButton);
       },
       true},
      {"double-click on a row",
       {QEvent::MouseButtonDblClick},
       [&] {
         SendMouse(List()->viewport(), QEvent::MouseButtonDblClick, row(4), Qt::LeftButton,
                   Qt::LeftButton);
       },
       true},
      {"move over the rows with the button held",
       {QEvent::MouseMove},
       [&] {
         SendMouse(List()->viewport(), QEvent::MouseMove, row(6), Qt::NoButton, Qt::LeftButton);
       },
       true},
      {"key in the list",
       {QEvent::KeyPress},
       [&] {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
         QCoreApplication::sendEvent(List(), &key);
       },
       true},
      {"menu key in the list",
       {QEvent::ContextMenu},
       [&] {
         QContextMenuEvent menu(QContextMenuEvent::Keyboard, row(3),
                                List()->viewport()->mapToGlobal(row(3)));
         QCoreApplication::sendEvent(List()->viewport(), &menu);
       },
       true},
      {"shortcut",
       {QEvent::ShortcutOverride, QEvent::Shortcut},
       [&] { QTest::keyClick(List(), Qt::Key_J, Qt::ControlModifier); },
       true},
      {"press on the menu bar",
       {QEvent::MouseButtonPress},
       [&] {
         QMenuBar* bar = form->menuBar();
         SendMouse(bar, QEvent::MouseButtonPress,
                   bar->actionGeometry(file_menu->menuAction()).center(), Qt::LeftButton,
                   Qt::LeftButton);
       },
       true},
      {"press on a node of the tree",
       {QEvent::MouseButtonPress},
       [&] {
         const QRect node = tree->visualRect(tree->model()->index(0, 0));
         SendMouse(tree->viewport(), QEvent::MouseButtonPress, node.topLeft() + QPoint(24, 5),
                   Qt::LeftButton, Qt::LeftButton);
       },
       true},
      {"touch",
       {QEvent::TouchBegin, QEvent::TouchUpdate, QEvent::TouchEnd},
       [&] {
         const QPoint at = List()->viewport()->mapTo(form.get(), row(5));
         // Each touchEvent temporary sends its event when it is destroyed at the end of the
         // statement, so three statements give begin, update and end in turn.
         QTest::touchEvent(form.get(), touch_screen).press(0, at);
         QTest::touchEvent(form.get(), touch_screen).move(0, at + QPoint(0, 20));
         QTest::touchEvent(form.get(), touch_screen).release(0, at + QPoint(0, 20));
       },
       false},
      {"tablet",
       {QEvent::TabletPress, QEvent::TabletMove, QEvent::TabletRelease},
       [&] {
         tablet(QEvent::TabletPress);
         tablet(QEvent::TabletMove);
         tablet(QEvent::TabletRelease);
       },
       false},
      {"press on the window's frame",
       {QEvent::NonClientAreaMouseButtonPress, QEvent::NonClientAreaMouseButtonDblClick},
       [&] {
         // The negative y puts the point above the form's client area, where the title bar is.
         SendMouse(form.get(), QEvent::NonClientAreaMouseButtonPress, {5, -5}, Qt::LeftButton,
                   Qt::LeftButton);
         SendMouse(form.get(), QEvent::NonClientAreaMouseButtonDblClick, {5, -5}, Qt::LeftButton,
                   Qt::LeftButton);
       },
       false},
      {"drag entering with a folder", {QEvent::DragEnter}, [&] { drag(QEvent::DragEnter); }, true},
      {"drag moving with a folder", {QEvent::DragMove}, [&] { drag(QEvent::DragMove); }, true},
      {"drop of a folder", {QEvent::Drop}, [&] { drag(QEvent::Drop); }, true},
  };

  // A drag that entered the window before the work: its moves and its drop go to the window.
  drag(QEvent::DragEnter);
  ASSERT_TRUE(drag_taken);
  std::atomic<bool> sent{false};
  // Queued before Run, it fires from the event handling inside Run. All inputs go out in this one
  // callback while the work waits for `sent`.
  QTimer::singleShot(0, [&] {
    for (const auto& input : kInputs) {
      SCOPED_TRACE(input.name);
      reset();
      const std::string before = observed();
      // Cleared after reset(), whose hiding and scrolling may themselves cause events.
      arrivals.Clear();
      input.send();
      // Handles what the input posted for later, so delayed effects also show up before the
      // checks.
      QCoreApplication::processEvents();
      EXPECT_EQ(arrivals.Of(input.types), 0) << "held";
      EXPECT_EQ(observed(), before);
    }
    // Set only after the last input, as this is what lets the work end. It is atomic because the
    // work's thread reads it.
    sent = true;
  });
  form->ports().work.Run([&] { EXPECT_TRUE(WaitOnWork([&] { return sent.load(); })); }, nullptr);
  ASSERT_TRUE(sent);

  for (const auto& input : kInputs) {
    SCOPED_TRACE(input.name);
    reset();
    const std::string before = observed();
    arrivals.Clear();
    input.send();
    QCoreApplication::processEvents();
    EXPECT_GT(arrivals.Of(input.types), 0) << "taken again";
    if (input.shows) {
      // This gives the first pass its meaning: the same input does change something once the hold
      // is gone, so the unchanged state earlier was due to the hold.
      EXPECT_NE(observed(), before);
    }
  }
  reset();
}

TEST_F(LongWorkTest, AWorkThatFailsThrowsOnTheWindowsThread) {
  try {
    // The lambda throws on the work's thread, where an exception nobody catches would end the
    // program. Run has to carry it over and throw it to its caller with its type and text kept.
    form->ports().work.Run([] { throw ct::Error("Cannot read file \"/m/x\". Input/output error"); },
                           nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_STREQ(e.what(), "Cannot read file \"/m/x\". Input/output error");
  }
  // A work without a count is not stopped by Esc; it runs to its end.
  int ran = 0;
  QTimer::singleShot(0, [&] { QTest::keyClick(List(), Qt::Key_Escape); });
  form->ports().work.Run(
      [&] {
        // Leaves time for the queued Esc to arrive while the work is still running. Reading 1
        // afterwards shows that Run waited for the end, and that it can be used again after a work
        // that failed.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ran = 1;
      },
      nullptr);
  EXPECT_EQ(ran, 1);
}

TEST_F(LongWorkTest, ACloseDuringAScanClosesTheWindowOnceTheCommandIsOver) {
  TempTree music;
  for (int i = 0; i < 5; ++i) music.AddTrack("t" + std::to_string(i) + ".mp3", {"T", "A", "B", 1});
  form->show();
  // Posted before the command: the first event the scan's wait handles, so it lands while the
  // scan runs (the window's close button).
  bool closed_while_running = false;
  QTimer::singleShot(0, [&] {
    form->close();
    // Read right after close() in the same callback, so it tells whether the window went away at
    // once or the close was put off.
    closed_while_running = !form->isVisible();
  });
  // The answer must be queued before the action is triggered, since the command asks for its
  // folder while it runs.
  dialogs.folder_answers.push_back(music.root());
  Action("MP31")->trigger();
  EXPECT_FALSE(closed_while_running) << "not closed under the running command";
  // No events are handled between trigger() and this check, so the put-off close must have taken
  // effect by the time the command returns.
  EXPECT_FALSE(form->isVisible()) << "closed once it was over";
  EXPECT_EQ(static_cast<size_t>(List()->model()->rowCount()), ct::RecordCount(ct::Catalog))
      << "what the scan read is listed";
}

}  // namespace
}  // namespace window_test
