// How live the window stays through a long command: runs the real window on the platform given
// (xcb on an X display for the real thing), scans FOLDER through "Искать MP3" (the picker answers
// FOLDER at once) and logs every paint the window's widgets get. Prints the command's whole
// time, the scan's part of it (up to when the progress bar stops being busy), the longest gap
// between two paints within the scan and within the whole command, and the rows listed; then the
// same for the magnifier (SpeedButton2) over what was listed, for a press on the node of the most
// tracks, and for "Сохранить" and "Открыть" of the catalogue (a database under the system's
// temporary folder).
// With --type DONEFILE it instead scans FOLDER, waits for the search field's index, prints
// "type" and logs the paints while the user types into the field, up to when DONEFILE appears,
// the progress bar asked to paint every 5 ms meanwhile; then prints the longest gap between two
// paints in that time, the next longest, and how many times the field's text changed.
// bench/paint_probe.sh runs it on Xvfb with a window manager, resizing the window and, with
// --esc, pressing Esc part way, or with --type typing queries into the field.
// Usage: paint_probe FOLDER [--quit] [--type DONEFILE]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CT/browse/browse_node.h"
#include "CT/catalog/index_list.h"
#include "Main/qt_tree.h"
#include "Main/tform1.h"
#include "cli/text_adapters.h"

namespace {

// Every paint of a widget of the window, with whether the progress bar was busy then.
class PaintLog : public QObject {
 public:
  PaintLog(QWidget* window, QProgressBar* bar) : window_(window), bar_(bar) { clock.start(); }
  struct Paint {
    qint64 at_us;
    bool busy;
  };
  std::vector<Paint> paints;
  QElapsedTimer clock;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      paints.push_back({clock.nsecsElapsed() / 1000, bar_->maximum() == 0});
    }
    return false;
  }

 private:
  QWidget* window_;
  QProgressBar* bar_;
};

// The longest gap between two paints from `from` to `to` (microseconds), counting the ends.
qint64 LongestGap(const std::vector<PaintLog::Paint>& paints, qint64 from, qint64 to) {
  qint64 last = from, longest = 0;
  for (const auto& p : paints) {
    if (p.at_us < from || p.at_us > to) continue;
    longest = std::max(longest, p.at_us - last);
    last = p.at_us;
  }
  return std::max(longest, to - last);
}

// The tree's node whose group lists the most tracks, and the count; through the model alone.
QModelIndex LargestNode(TForm1& form, size_t& best_count) {
  QAbstractItemModel* model = form.findChild<QTreeView*>(QStringLiteral("TreeView1"))->model();
  QModelIndex best;
  best_count = 0;
  std::vector<QModelIndex> stack{QModelIndex()};
  while (!stack.empty()) {
    const QModelIndex at = stack.back();
    stack.pop_back();
    if (at.isValid()) {
      const ct::TreeNode node = mp3shelf::QtTree::HandleOf(form.tree().model().NodeOf(at));
      if (const auto* d = dynamic_cast<const ct::BrowseNodeData*>(form.tree().Data(node))) {
        const size_t count = ct::IndexListCount(d->Group->Indices);
        if (count >= best_count) {
          best = at;
          best_count = count;
        }
      }
    }
    for (int row = 0; row < model->rowCount(at); ++row) stack.push_back(model->index(row, 0, at));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: paint_probe FOLDER [--quit]\n", stderr);
    return 2;
  }
  const bool quit = argc > 2 && std::strcmp(argv[2], "--quit") == 0;
  const char* typed_file = nullptr;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--type") == 0) typed_file = argv[i + 1];
  }
  QApplication app(argc, argv);
  const std::string base = QDir::tempPath().toStdString() + "/paint_probe_db";
  // The picker answers the folder; the save dialog a base name, the open dialog its index file.
  mp3shelf::PresetDialogs dialogs;
  dialogs.folder = argv[1];
  dialogs.save_name = base;
  dialogs.open_name = base + ".index";
  mp3shelf::NullShell shell;
  TForm1 form(&dialogs, shell);
  form.show();
  auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
  auto* list = form.findChild<QTableView*>(QStringLiteral("ListView1"));
  PaintLog log(&form, bar);
  app.installEventFilter(&log);

  // The window is shown and settled first; the script waits for "ready" before it starts
  // resizing.
  QTimer::singleShot(1500, &form, [&] {
    std::printf("ready\n");
    std::fflush(stdout);
    const qint64 start = log.clock.nsecsElapsed() / 1000;
    form.MP31Click();
    const qint64 end = log.clock.nsecsElapsed() / 1000;
    qint64 scan_end = start;
    for (const auto& p : log.paints) {
      if (p.at_us >= start && p.busy) scan_end = p.at_us;
    }
    size_t during = 0;
    for (const auto& p : log.paints) during += p.at_us >= start && p.at_us <= end;
    std::printf("command %.3f s, scan %.3f s, rows %d, paints %zu\n", (end - start) / 1e6,
                (scan_end - start) / 1e6, list->model()->rowCount(), during);
    std::printf("longest gap between paints: %.1f ms during the scan, %.1f ms in the command\n",
                LongestGap(log.paints, start, scan_end) / 1e3,
                LongestGap(log.paints, start, end) / 1e3);
    std::fflush(stdout);
    if (typed_file != nullptr) {
      // The index is made off the window's thread in well under a second; then the keys.
      QTimer::singleShot(1000, &form, [&, typed_file] {
        std::printf("type\n");
        std::fflush(stdout);
        const qint64 from = log.clock.nsecsElapsed() / 1000;
        // Whenever the window's thread is free the progress bar paints, every 5 ms: a gap
        // between paints is then time that thread spent on something else.
        auto* tick = new QTimer(&form);
        QObject::connect(tick, &QTimer::timeout, bar, [bar] { bar->update(); });
        tick->start(5);
        auto edits = std::make_shared<int>(0);
        auto* field = form.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        QObject::connect(field, &QLineEdit::textChanged, &form, [edits] { ++*edits; });
        auto* poll = new QTimer(&form);
        QObject::connect(
            poll, &QTimer::timeout, &form, [&, poll, tick, edits, field, from, typed_file] {
              if (!QFileInfo::exists(QString::fromLocal8Bit(typed_file))) return;
              poll->stop();
              tick->stop();
              const qint64 to = log.clock.nsecsElapsed() / 1000;
              std::vector<qint64> gaps;
              qint64 last = from;
              for (const auto& p : log.paints) {
                if (p.at_us < from || p.at_us > to) continue;
                gaps.push_back(p.at_us - last);
                last = p.at_us;
              }
              std::sort(gaps.rbegin(), gaps.rend());
              std::printf("typing %.3f s, paints %zu, longest gap between paints %.1f ms; next:",
                          (to - from) / 1e6, gaps.size(), LongestGap(log.paints, from, to) / 1e3);
              for (size_t i = 1; i < std::min<size_t>(gaps.size(), 6); ++i) {
                std::printf(" %.1f", gaps[i] / 1e3);
              }
              std::printf(" ms; %d changes of the field, \"%s\" at the end, rows %d\n", *edits,
                          field->text().toUtf8().constData(), list->model()->rowCount());
              std::printf("done\n");
              std::fflush(stdout);
              if (quit) QTimer::singleShot(200, &app, &QCoreApplication::quit);
            });
        poll->start(20);
      });
      return;
    }
    // Then the magnifier over what was listed: its groups are built off the window's thread,
    // its nodes made on it.
    const qint64 trees = log.clock.nsecsElapsed() / 1000;
    form.SpeedButton2Click();
    const qint64 trees_end = log.clock.nsecsElapsed() / 1000;
    std::printf("magnifier %.3f s, longest gap between paints %.1f ms\n", (trees_end - trees) / 1e6,
                LongestGap(log.paints, trees, trees_end) / 1e3);
    std::fflush(stdout);
    // Each of the commands below, timed as the magnifier.
    auto timed = [&](const char* what, const std::function<void()>& command) {
      const qint64 from = log.clock.nsecsElapsed() / 1000;
      command();
      const qint64 to = log.clock.nsecsElapsed() / 1000;
      std::printf("%s %.3f s, longest gap between paints %.1f ms\n", what, (to - from) / 1e6,
                  LongestGap(log.paints, from, to) / 1e3);
      std::fflush(stdout);
    };
    size_t tracks = 0;
    auto* tree_view = form.findChild<QTreeView*>(QStringLiteral("TreeView1"));
    tree_view->selectionModel()->setCurrentIndex(LargestNode(form, tracks),
                                                 QItemSelectionModel::ClearAndSelect);
    const QPoint at = tree_view->visualRect(tree_view->model()->index(0, 0)).center();
    timed(("press on a node of " + std::to_string(tracks) + " tracks").c_str(),
          [&] { form.Select(at.x(), at.y()); });
    timed("save", [&] { form.N3Click(); });
    timed("open", [&] { form.N2Click(); });
    std::printf("done\n");
    std::fflush(stdout);
    if (quit) QTimer::singleShot(200, &app, &QCoreApplication::quit);
  });
  return QApplication::exec();
}
