// The long parts of the commands, as the window runs them: off its thread, with the window's
// own events going on meanwhile, every input held, and Esc stopping a work that counts.
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <stdexcept>
#include <thread>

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
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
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
  const int max_before = Bar()->maximum();
  ct::WorkProgress progress;
  std::thread::id work_thread;
  int busy_max = -1;
  bool seen_count = false;
  // On the window's thread while the work runs: the panel shows the work's count, so the
  // window's timers and paints go on. Then commands are tried (all held), then Esc.
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (seen_count || Panel()->text() != "42") return;
    seen_count = true;
    busy_max = Bar()->maximum();
    Action("N6")->trigger();  // "Очистить список"
    QTest::mouseClick(Control<QToolButton>("SpeedButton2"), Qt::LeftButton);
    QTest::keyClick(List(), Qt::Key_Delete);
    QTest::keyClick(List(), Qt::Key_Escape);
  });
  poke.start(5);
  bool stopped = false;
  form->ports().work.Run(
      [&] {
        work_thread = std::this_thread::get_id();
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
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(Panel()->text(), "0");
}

TEST_F(LongWorkTest, AWorkThatFailsThrowsOnTheWindowsThread) {
  try {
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
    closed_while_running = !form->isVisible();
  });
  dialogs.folder_answers.push_back(music.root());
  Action("MP31")->trigger();
  EXPECT_FALSE(closed_while_running) << "not closed under the running command";
  EXPECT_FALSE(form->isVisible()) << "closed once it was over";
  EXPECT_EQ(static_cast<size_t>(List()->model()->rowCount()), ct::RecordCount(ct::Catalog))
      << "what the scan read is listed";
}

}  // namespace
}  // namespace window_test
