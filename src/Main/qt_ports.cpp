#include "Main/qt_ports.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "qtsupport/qt_text.h"

namespace mp3shelf {

void QtProgress::SetMax(int32_t max) {
  max_ = max;
  bar_->setRange(0, std::max(max_, 1));
  position_ = std::clamp(position_, 0, std::max(max_, 0));
  Show(true);
  painted_.invalidate();  // a new run: its first move shows at once
}

void QtProgress::StepIt() {
  position_ += step_;
  if (position_ > max_ || position_ < 0) position_ = 0;
  Show(position_ == 0 || position_ == max_);
}

void QtProgress::SetPosition(int32_t position) {
  position_ = std::clamp(position, 0, std::max(max_, 0));
  Show(true);
}

void QtProgress::SetBusy(bool busy) {
  if (busy) {
    bar_->setRange(0, 0);  // Qt's busy animation
    return;
  }
  bar_->setRange(0, std::max(max_, 1));
  bar_->setValue(shown_);
}

void QtProgress::Show(bool always) {
  const int64_t per_pixel = std::max<int64_t>(1, max_ / std::max(1, bar_->width()));
  if (!always && std::abs(static_cast<int64_t>(position_) - shown_) < per_pixel) return;
  // The bar paints itself at once on every change it shows, while the command keeps the event
  // loop waiting: a fill would pay one paint per pixel of the bar, tens of milliseconds however
  // few its rows. Its first move and both ends are shown at once, the moves between at a
  // display's pace.
  if (!always && painted_.isValid() && painted_.elapsed() < kPaintIntervalMs) return;
  shown_ = position_;
  bar_->setValue(position_);
  painted_.start();
}

QStringList NameFilters(std::string_view filter) {
  const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns.isEmpty()) patterns = QStringLiteral("*");
    filters.append(description.isEmpty() ? patterns
                                         : QStringLiteral("%1 (%2)").arg(description, patterns));
  }
  return filters;
}

bool QtDialogs::OpenFile(std::string_view filter, std::string& name) {
  QFileDialog dialog(parent_, QStringLiteral("Открыть"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // No must-exist check: a name typed that names no file is returned, and the open says why it
  // cannot read it; the dialog keeps the name all the same.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(filter));
  if (!open_name_.empty()) dialog.selectFile(FromPath(open_name_));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const std::string chosen = ToPath(dialog.selectedFiles().first());
  if (chosen.empty()) return false;
  name = open_name_ = chosen;
  return true;
}

bool QtDialogs::SaveFile(std::string_view filter, std::string& name) {
  QFileDialog dialog(parent_, QStringLiteral("Сохранить как"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The name typed is a base name: the files written are named after it, never it alone, so
  // there is nothing to confirm and no suffix to add.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(NameFilters(filter));
  if (!save_name_.empty()) dialog.selectFile(FromPath(save_name_));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const std::string chosen = ToPath(dialog.selectedFiles().first());
  if (chosen.empty()) return false;
  name = save_name_ = chosen;
  return true;
}

std::string QtDialogs::PickFolder(std::string_view title, uint32_t) {
  QFileDialog dialog(nullptr, FromUtf8(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setWindowModality(Qt::NonModal);
  QEventLoop wait;
  QObject::connect(&dialog, &QDialog::finished, &wait, &QEventLoop::quit);
  dialog.show();
  wait.exec();
  if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  std::string folder = ToPath(dialog.selectedFiles().first());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

void QtDialogs::ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::Information, MessageTitle(), FromUtf8(text), QMessageBox::Ok,
                  parent_);
  box.exec();
}

void QtWindow::Close() { window_->close(); }

uintptr_t QtWindow::OwnerHandle() const { return static_cast<uintptr_t>(window_->winId()); }

}  // namespace mp3shelf
