// The search field of the window as the user types into it, with the Qt views filled and shown
// on the offscreen platform: every query typed a character at a time into Edit1, each keystroke
// timed from its key press to the track list painted with its result; then two backspaces and
// Esc, timed the same way. The catalogue is the benchmark corpus, saved and opened through
// "Открыть" so that the window makes its index as it does for the user, and listed whole.
// Beside it, in the same run and on the same keystrokes, the two anchors of search_bench: the
// plain loop and SQLite's FTS5 with the trigram tokenizer, timed for their search alone, with
// no list to fill or paint.
//
//   QT_QPA_PLATFORM=offscreen search_field_bench    both sizes, 100 000 and 1 000 000 tracks
//   MP3SHELF_BENCH_TRACKS=N                         that size alone
//   MP3SHELF_BENCH_ROUNDS=N                         every query typed N times (default 1)
#include <malloc.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "Main/qt_track_list.h"
#include "Main/tform1.h"
#include "cli/text_adapters.h"
#include "search_anchors.h"

namespace {

using bench::Clock;
using bench::Figures;
using bench::Ms;

// The window over `tracks` tracks of the corpus, every one listed, its index made.
class Window {
 public:
  explicit Window(int32_t tracks)
      : folder_("/tmp/mp3shelf-search-field-bench-" + std::to_string(tracks)),
        form_(&dialogs_, shell_) {
    // The save dialog answers a base name in the folder, the open dialog its index file.
    dialogs_.save_name = folder_ + "/db";
    dialogs_.open_name = dialogs_.save_name + ".index";
    std::filesystem::create_directories(folder_);
    form_.resize(900, 700);
    form_.show();
    QCoreApplication::processEvents();
    bench::MakeCatalog(tracks);
    form_.N3Click();
    form_.N2Click();
    // Every track listed, as after "Искать MP3".
    form_.track_list().Clear();
    ct::ProgressTotal = static_cast<int32_t>(ct::RecordCount(ct::Catalog));
    ct::FillFromCatalog(ct::Catalog, form_.ports().list, form_.ports().progress);
    field_ = form_.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    list_ = form_.findChild<QTableView*>(QStringLiteral("ListView1"));
    QObject::connect(list_->model(), &QAbstractItemModel::modelReset, list_,
                     [this] { shown_ = true; });
    list_->viewport()->installEventFilter(&paints_);
    field_->setFocus();
    QCoreApplication::processEvents();
    // A first query waits for the index the open started making; Esc puts the rows back.
    Key(Qt::Key_unknown, "z");
    Key(Qt::Key_Escape, {});
  }
  ~Window() { std::filesystem::remove_all(folder_); }

  // Presses and releases `key` with `text` in the field, and returns the time from the press to
  // the end of the track list's first paint after its rows changed.
  double Key(Qt::Key key, const QString& text) {
    shown_ = painted_ = false;
    const Clock::time_point start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field_, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field_, &release);
    // The paint is seen as it starts, and is over when the events it came with are.
    while (!painted_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return Ms(Clock::now() - start);
  }
  int rows() const { return list_->model()->rowCount(); }

 private:
  std::string folder_;
  mp3shelf::PresetDialogs dialogs_;
  mp3shelf::NullShell shell_;
  TForm1 form_;
  QLineEdit* field_ = nullptr;
  QTableView* list_ = nullptr;
  // Whether the list's rows changed since the last key, and whether it was painted since.
  bool shown_ = false, painted_ = false;
  struct Paints : QObject {
    explicit Paints(Window& window) : window(window) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && window.shown_) window.painted_ = true;
      return false;
    }
    Window& window;
  } paints_{*this};
};

void RunSize(int32_t tracks, int rounds) {
  std::printf("\n=== %d tracks ===\n", tracks);
  std::fflush(stdout);
  malloc_trim(0);
  Window window(tracks);
  bench::Fts fts;
  std::printf("%-26s %8s %8s | %8s %8s %6s | %8s %8s %6s | %9s\n", "keystrokes of", "median",
              "worst", "loop", "worst", "ratio", "FTS5", "worst", "ratio", "rows");
  Figures backspace, esc;
  auto row = [](const char* name, const Figures& ours, const Figures* loop, const Figures* sql,
                int rows) {
    std::printf("%-26s %8.2f %8.2f", name, ours.Median(), ours.Worst());
    if (loop != nullptr) {
      std::printf(" | %8.1f %8.1f %5.0fx | %8.1f %8.1f %5.0fx", loop->Median(), loop->Worst(),
                  loop->Median() / ours.Median(), sql->Median(), sql->Worst(),
                  sql->Median() / ours.Median());
    } else {
      std::printf(" | %8s %8s %6s | %8s %8s %6s", "", "", "", "", "", "");
    }
    std::printf(" | %9d\n", rows);
    std::fflush(stdout);
  };
  for (const bench::QueryClass& c : bench::kClasses) {
    Figures ours, loop, sql;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
      for (const std::string& query : c.queries) {
        std::string typed;
        for (const QChar character : QString::fromStdString(query)) {
          typed += QString(character).toStdString();
          ours.Add(window.Key(Qt::Key_unknown, QString(character)));
          rows = window.rows();
          Clock::time_point t = Clock::now();
          const size_t by_loop = bench::PlainLoop(typed).size();
          loop.Add(Ms(Clock::now() - t));
          t = Clock::now();
          const size_t by_fts = fts.Search(typed).size();
          sql.Add(Ms(Clock::now() - t));
          if (by_fts != static_cast<size_t>(rows)) {
            std::printf("  [%s: %d rows, FTS5 %zu, loop %zu]\n", typed.c_str(), rows, by_fts,
                        by_loop);
          }
        }
        // Two backspaces, or one short of emptying the field, which Esc then empties.
        const int back =
            std::min<int>(2, static_cast<int>(QString::fromStdString(query).size()) - 1);
        for (int i = 0; i < back; ++i) backspace.Add(window.Key(Qt::Key_Backspace, {}));
        esc.Add(window.Key(Qt::Key_Escape, {}));
      }
    }
    row(c.name, ours, &loop, &sql, rows);
  }
  row("two backspaces after each", backspace, nullptr, nullptr, 0);
  row("Esc after each", esc, nullptr, nullptr, window.rows());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const long only = bench::EnvNumber("MP3SHELF_BENCH_TRACKS", 0);
  const int rounds = static_cast<int>(bench::EnvNumber("MP3SHELF_BENCH_ROUNDS", 1));
  for (const int32_t tracks : {100000, 1000000}) {
    if (only == 0 || only == tracks) RunSize(tracks, rounds);
  }
  if (only != 0 && only != 100000 && only != 1000000) RunSize(static_cast<int32_t>(only), rounds);
  return 0;
}
