#include "Main/qt_ports.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "CT/scan/scan_folder.h"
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
  ShowMessageBox(parent_, QMessageBox::Information, FromUtf8(text));
}

namespace {

// Whether `text`, laid out in `font` in lines of `width` pixels as a label lays out its text,
// has a line that ends inside a word: between the parts of a path, for one, which the rules of
// line breaking let a line end after each "/".
bool BreaksInsideAWord(const QString& text, const QFont& font, int width) {
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    bool inside = false;
    for (QTextLine line = layout.createLine(); line.isValid() && !inside;
         line = layout.createLine()) {
      line.setLineWidth(width);
      const qsizetype end = line.textStart() + line.textLength();
      inside = end < paragraph.size() && !paragraph[end - 1].isSpace();
    }
    layout.endLayout();
    if (inside) return true;
  }
  return false;
}

// A message box that widens itself, once QMessageBox has sized it for its text, until a title
// bar has room for its title and no line of the text ends inside a word: QMessageBox leaves a
// short text's box too narrow for the title beside a title bar's buttons, and breaks lines
// inside long words, paths most of all. It sizes itself anew from its layout on every layout
// request, so the width is asked of the layout: the button row spans the box.
class FittedBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (fitted_) return;
    fitted_ = true;
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
    if (label == nullptr || buttons == nullptr || layout() == nullptr) return;
    // Beyond QMessageBox's own limit, which follows the screen's width, it breaks lines anywhere.
    const int screen_width = screen() != nullptr ? screen()->availableGeometry().width() : 1024;
    const int limit = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
    // The margins, the icon and the spacing beside the text stay as they are.
    const int beside = width() - label->contentsRect().width();
    int text_width = label->contentsRect().width();
    while (text_width + beside < limit &&
           BreaksInsideAWord(label->text(), label->font(), text_width)) {
      text_width += 8;
    }
    const int needed = std::min(limit, std::max(TitleWidth(), text_width + beside));
    if (needed <= width()) return;
    const QMargins margins = layout()->contentsMargins();
    buttons->setMinimumWidth(needed - margins.left() - margins.right());
    // Now, before the box is mapped, not once the request posted for the change comes in.
    QEvent request(QEvent::LayoutRequest);
    QMessageBox::event(&request);
  }

 private:
  // Title bars draw the title in a bold font of their own, often larger than the window's,
  // beside the window's icon and its buttons (minimize, maximize, close), each about as wide as
  // the bar is high, with some padding.
  int TitleWidth() const {
    QFont bold = font();
    bold.setBold(true);
    if (bold.pointSizeF() > 0) bold.setPointSizeF(bold.pointSizeF() * 1.25);
    const QFontMetrics title(bold);
    return title.horizontalAdvance(windowTitle()) + 5 * (title.height() + 8);
  }

  bool fitted_ = false;
};

}  // namespace

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  FittedBox box(icon, MessageTitle(), text, QMessageBox::Ok, parent);
  // A path or a tag that looks like markup is shown as it is.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString ErrorBoxText(const std::exception& e) {
  QString text = QString::fromUtf8(e.what());
  if (dynamic_cast<const ct::UnreadFilesError*>(&e) == nullptr) return text;
  // The count is the message's last sentence; the first one's path may hold anything, but it is
  // followed by the reason, so only the count's own sentence ends the text.
  static const QRegularExpression count(
      QStringLiteral("\\. \\d+ more (?:files?|folders?|files or folders) could not be opened or "
                     "read\\.$"));
  const QRegularExpressionMatch found = count.match(text);
  if (found.hasMatch()) text[found.capturedStart() + 1] = QLatin1Char('\n');
  return text;
}

void QtWindow::Close() { window_->close(); }

uintptr_t QtWindow::OwnerHandle() const { return static_cast<uintptr_t>(window_->winId()); }

}  // namespace mp3shelf
