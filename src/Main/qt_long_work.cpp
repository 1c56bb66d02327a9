#include "Main/qt_long_work.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

#include "Main/qt_ports.h"

namespace mp3shelf {

namespace {

// How often the panel shows the count of a work that counts: often enough to be seen moving,
// rarely enough to cost nothing.
constexpr int kCountIntervalMs = 100;

// The input held while a work runs. A release goes through: the press it ends came before the
// work (a press in the tree that started it), and a view left without it would take the next
// move for a drag. What a release could start (a button's click, a menu item) is held by the
// window, which starts no command while a work runs.
bool IsHeldInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
      return true;
    default:
      return false;
  }
}

}  // namespace

QtLongWork::QtLongWork(QtProgress& progress, QLabel* panel) : progress_(progress), panel_(panel) {}

void QtLongWork::Run(const std::function<void()>& work, ct::WorkProgress* progress) {
  running_ = true;
  counted_ = progress;
  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  progress_.SetBusy(true);
  QTimer count;
  if (progress != nullptr) {
    panel_->setText(QStringLiteral("0"));
    QObject::connect(&count, &QTimer::timeout, panel_, [this, progress] {
      panel_->setText(QString::number(progress->done.load(std::memory_order_relaxed)));
    });
    count.start(kCountIntervalMs);
  }

  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    finished.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop also ends when the application is told to quit; then the work is waited for
  // without the loop.
  while (!finished.load()) {
    if (loop.exec() != 0) break;
  }
  worker.join();

  count.stop();
  progress_.SetBusy(false);
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(this);
  counted_ = nullptr;
  running_ = false;
  if (failure) std::rethrow_exception(failure);
}

void QtLongWork::RequestStop() {
  if (counted_ != nullptr) counted_->stop.store(true);
}

bool QtLongWork::eventFilter(QObject* watched, QEvent* event) {
  if (!running_ || !IsHeldInput(event->type())) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    RequestStop();
  }
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) event->ignore();
  return true;
}

}  // namespace mp3shelf
