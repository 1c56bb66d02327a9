#pragma once

#include <QObject>
#include <functional>

#include "CT/iface/long_work.h"

class QLabel;

namespace mp3shelf {

class QtProgress;

// Runs a command's long parts on a thread of their own while the window's thread waits in a
// local event loop, so that the windows go on painting, moving and resizing. Meanwhile no press,
// key, wheel or drop reaches any of the program's windows, so no menu, button, press in the tree
// or the list, or key starts another command. Esc asks a work that counts (a scan) to stop. The
// progress bar shows that work is going on; for a work that counts, the status panel shows its
// count.
class QtLongWork : public QObject, public ct::LongWork {
 public:
  // Neither is owned; both must outlive this.
  QtLongWork(QtProgress& progress, QLabel* panel);

  void Run(const std::function<void()>& work, ct::WorkProgress* progress) override;

  // Whether a work is running (and the window's thread waits for it).
  bool running() const { return running_; }
  // Asks the running work to stop if it counts; else it runs to its end.
  void RequestStop();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtProgress& progress_;
  QLabel* panel_;  // not owned
  bool running_ = false;
  ct::WorkProgress* counted_ = nullptr;  // not owned: the running work's, when it counts
};

}  // namespace mp3shelf
