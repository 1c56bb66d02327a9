#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "CT/iface/dialogs.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/window.h"

class QProgressBar;
class QWidget;

namespace mp3shelf {

// The progress bar under the lists. It keeps the bar's range from 0 to the maximum and steps
// past the maximum by starting over at 0; a maximum of 0 or below shows an empty bar (a bar of
// range 0..0 would show Qt's busy animation). A step reaches the bar only when it moves the bar
// by a pixel or ends the range: a fill steps once per row, and each value the bar takes costs
// it a repaint.
class QtProgress : public ct::ProgressBar {
 public:
  explicit QtProgress(QProgressBar* bar) : bar_(bar) {}
  void SetMax(int32_t max) override;
  void SetStep(int32_t step) override { step_ = step; }
  void StepIt() override;
  void SetPosition(int32_t position) override;
  // While busy, the bar shows that work is going on without measuring it; afterwards it shows
  // again what it showed before.
  void SetBusy(bool busy);

 private:
  void Show(bool always);

  QProgressBar* bar_;  // not owned
  int32_t max_ = 100;
  int32_t step_ = 10;
  int32_t position_ = 0;
  int32_t shown_ = 0;  // the position the bar shows
  static constexpr qint64 kPaintIntervalMs = 16;
  QElapsedTimer painted_;  // since the bar last changed
};

// A dialog filter of the form "Description|*.a;*.b|Description 2|*.c" as Qt's name filters:
// "Description (*.a *.b)", "Description 2 (*.c)".
QStringList NameFilters(std::string_view filter);

// The file dialogs, the folder picker and the message box.
class QtDialogs : public ct::Dialogs {
 public:
  // `parent` owns the file dialogs and the message box; the folder picker has no owner.
  explicit QtDialogs(QWidget* parent) : parent_(parent) {}
  bool OpenFile(std::string_view filter, std::string& name) override;
  std::string OpenFileName() const override { return open_name_; }
  bool SaveFile(std::string_view filter, std::string& name) override;
  // A folder dialog without an owner window, waited for in a local event loop so that the main
  // window stays usable meanwhile.
  std::string PickFolder(std::string_view title, uint32_t flags) override;
  void ShowMessage(std::string_view text) override;

 private:
  QWidget* parent_;  // not owned
  std::string open_name_;
  std::string save_name_;
};

// The main window for the logic.
class QtWindow : public ct::Window {
 public:
  explicit QtWindow(QWidget* window) : window_(window) {}
  void Close() override;
  uintptr_t OwnerHandle() const override;

 private:
  QWidget* window_;  // not owned
};

// The title of the program's message boxes.
inline QString MessageTitle() { return QStringLiteral("mp3shelf"); }

// The program's message box: `icon` and `text` (plain text, never markup) under MessageTitle(),
// an OK button, owned by `parent`; returns once the user has closed it. It is wide enough for a
// window manager's title bar to show the title whole beside the bar's icon and buttons, and for
// its text to break between words only, as far as the screen allows.
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);

// The error box's text for `e`: its message, with the scan's sentence that counts the further
// files it could not read on a line of its own.
QString ErrorBoxText(const std::exception& e);

}  // namespace mp3shelf
