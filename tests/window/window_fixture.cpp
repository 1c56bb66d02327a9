/*
 * Gives the window tests their surroundings: tagged files on disk, a recorder for message boxes,
 * and a fresh window for each test. The fixture resets the program's global state before it makes
 * the window and again after destroying it, so one test's catalogue does not reach the next.
 * Message boxes are handled from a timer, because the code that opens one is blocked until it
 * closes. The helpers for the list go through the real model, header and fill code, so tests see
 * what a user would.
 */
#include "window_fixture.h"

#include <unistd.h>

#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <fstream>
#include <stdexcept>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/text.h"

namespace window_test {

TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "window_test.XXXXXX").string();
  // mkdtemp fills in the X's inside the string's own buffer, and the length stays the same. A
  // failure throws, so no test goes on with a folder that was not made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the whole test run.
  std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::AddTrack(const std::string& name, const Tag& tag) {
  const std::filesystem::path path = std::filesystem::path(root_) / name;
  std::filesystem::create_directories(path.parent_path());
  std::string tail(128, '\0');
  auto put = [&tail](size_t at, size_t size, const std::string& utf8) {
    const std::string bytes = ct::Utf8ToCp1251(utf8);
    // Both the count and the text are limited to the field: a title of 40 bytes replaces 30 bytes
    // with 30, and one of 5 replaces 5 and leaves zeros after it.
    tail.replace(at, std::min(size, bytes.size()), bytes.substr(0, size));
  };
  tail.replace(0, 3, "TAG");
  put(3, 30, tag.title);
  put(33, 30, tag.artist);
  put(63, 30, tag.album);
  put(93, 4, "2001");
  tail[127] = static_cast<char>(tag.genre);
  std::ofstream out(path, std::ios::binary);
  out << std::string(300, '\x55') << tail;
  return path.string();
}

std::string TempTree::AddLink(const std::string& name, const std::string& target) {
  const std::filesystem::path path = std::filesystem::path(root_) / name;
  // The target need not exist, so a test can make a dangling link. The folder that holds the link
  // must exist, as it is not made here.
  std::filesystem::create_symlink(target, path);
  return path.string();
}

namespace {

// Whether `text` laid out in lines of `width` pixels, as a label wraps it, has a line that ends
// neither at its paragraph's end nor after a space.
bool LineEndsInsideAWord(const QString& text, const QFont& font, int width) {
  for (const QString& paragraph : text.split('\n')) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      const qsizetype end = line.textStart() + line.textLength();
      // In "one two" broken after "one ", end is 4 and the character before it is a space, which
      // is fine. The last line ends at the paragraph's size and is not checked.
      if (end < paragraph.size() && !paragraph[end - 1].isSpace()) return true;
    }
    layout.endLayout();
  }
  return false;
}

}  // namespace

BoxWatcher::BoxWatcher() {
  // An interval of 0 fires whenever the event loop is idle, including the nested loop that a modal
  // box runs, which is how the callback gets in while the caller waits.
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // The cast gives null when there is no modal widget or it is another kind of dialog; those are
    // left open.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Box shown{box->icon(), box->windowTitle(), box->text()};
      shown.width = box->width();
      // Looks up the text label by the name Qt gives it. If it is not found, the box is still
      // recorded, with the defaults for the text's measures.
      if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        shown.text_width = label->width();
        const Qt::TextFormat format = label->textFormat();
        shown.markup =
            format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(box->text()));
        // Wrapped text is too big when it needs more height at the label's width; unwrapped text
        // when it needs more width.
        shown.clipped = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                          : label->width() < label->minimumSizeHint().width();
        shown.broken = label->wordWrap() && LineEndsInsideAWord(box->text(), label->font(),
                                                                label->contentsRect().width());
      }
      boxes.push_back(shown);
      // Closing comes last, after the measures are taken from the box as shown. It ends the box's
      // loop and lets the blocked caller go on.
      box->done(0);
    }
  });
  timer_.start();
}

WindowTest::WindowTest() {
  fakes::ResetGlobals();
  ct::LastTreeNode = 0;
  form = std::make_unique<TForm1>(&dialogs, shell);
}

WindowTest::~WindowTest() {
  // The window goes while the globals it may use are still in place. If a test has already
  // destroyed it, this does nothing.
  form.reset();
  fakes::ResetGlobals();
  ct::LastTreeNode = 0;
}

QStringList WindowTest::Column(int column) {
  QStringList texts;
  const QAbstractItemModel* model = List()->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    texts << model->index(row, column).data().toString();
  }
  return texts;
}

void WindowTest::ClickColumn(int column) {
  // The header's sections get their real places only once the window is shown and laid out.
  if (!form->isVisible()) {
    form->show();
    QCoreApplication::processEvents();
  }
  QHeaderView* header = List()->horizontalHeader();
  // Aims at the middle of the section, away from its edges, where a press would start a resize.
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void WindowTest::FillTitles(const std::vector<std::string>& titles) {
  // The records go into a local list, so ct::Catalog gets none of them.
  ct::TagList list;
  ct::InitTagList(list);
  for (size_t i = 0; i < titles.size(); ++i) {
    // Three titles get the paths /p/3, /p/2 and /p/1.
    const std::string path = "/p/" + std::to_string(titles.size() - i);
    ct::AppendFields(list, path, ct::Utf8ToCp1251(titles[i]), "artist", "album", "", "genre", 1,
                     2000);
  }
  ct::ProgressTotal = static_cast<int32_t>(titles.size());
  ct::FillFromCatalog(list, form->ports().list, form->ports().progress);
}

}  // namespace window_test
