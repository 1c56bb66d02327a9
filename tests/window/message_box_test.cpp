// The message boxes read whole: the title beside a title bar's buttons, every word of the text
// unbroken, and the scan's count of further unread files on a line of its own.
#include <QApplication>

#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "Main/qt_ports.h"
#include "window_fixture.h"

namespace window_test {
namespace {

TEST(ErrorBoxTextTest, TheCountOfFurtherUnreadFilesHasALineOfItsOwn) {
  const std::string first = "Cannot open file \"/m/a. b.mp3\". No such file or directory";
  const std::string count = " more files could not be opened or read.";
  const struct {
    const char* name;
    bool unread;  // an UnreadFilesError, else a plain ct::Error
    std::string what;
    std::string want;
  } kCases[] = {
      {"two more", true, first + ". 2" + count, first + ".\n2" + count},
      {"one more", true, first + ". 1 more file could not be opened or read.",
       first + ".\n1 more file could not be opened or read."},
      {"the first alone", true, first, first},
      {"folders", true, first + ". 2 more folders could not be opened or read.",
       first + ".\n2 more folders could not be opened or read."},
      {"one folder", true,
       "Cannot open folder \"/m/a\". Input/output error. 1 more folder could not be opened or "
       "read.",
       "Cannot open folder \"/m/a\". Input/output error.\n1 more folder could not be opened or "
       "read."},
      {"files and folders", true, first + ". 3 more files or folders could not be opened or read.",
       first + ".\n3 more files or folders could not be opened or read."},
      // A path that ends like the count is followed by the reason: it stays on its line.
      {"a path like the count", true,
       "Cannot open file \"/m/x. 3" + count + "\". No such file or directory",
       "Cannot open file \"/m/x. 3" + count + "\". No such file or directory"},
      {"another error", false, first + ". 2" + count, first + ". 2" + count},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString shown = c.unread ? mp3shelf::ErrorBoxText(ct::UnreadFilesError(c.what))
                                   : mp3shelf::ErrorBoxText(ct::Error(c.what));
    EXPECT_EQ(shown.toStdString(), c.want);
  }
}

TEST_F(WindowTest, EveryBoxShowsItsTitleAndItsWordsWhole) {
  form->show();
  const std::string long_path = "/home/someone/Музыка/" + std::string(40, 'x') + "/track.mp3";
  const QString texts[] = {
      "Invalid index",
      mp3shelf::ErrorBoxText(ct::UnreadFilesError(
          "Cannot open file \"" + long_path +
          "\". No such file or directory. 1 more file could not be opened or read.")),
      "Cannot start \"xdg-open\". No such file or directory",
      mp3shelf::ErrorBoxText(ct::UnreadFilesError(
          "Cannot open file \"/tmp/music/x.mp3\". No such file or directory. 1 more file could "
          "not be opened or read.")),
      "<b>not markup</b>",
      QString::fromStdString(
          "Cannot open \"/tmp/realwindow.wXz4N4/music\" \"/tmp/realwindow.wXz4N4/"
          "db.index\". One folder or one index database (*.index) at a time"),
  };
  // A title bar holds the title in bold beside the window's icon, at least three buttons and
  // some padding, each about as wide as the bar is high.
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics title(bold);
  const QFontMetrics text(QApplication::font("QMessageBoxLabel"));
  for (const QString& t : texts) {
    SCOPED_TRACE(t.toStdString());
    BoxWatcher watcher;
    mp3shelf::ShowMessageBox(form.get(), QMessageBox::Critical, t);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    const BoxWatcher::Box& box = watcher.boxes[0];
    EXPECT_EQ(box.title, "mp3shelf");
    EXPECT_EQ(box.text, t);
    EXPECT_FALSE(box.markup) << "a path or a tag is shown as it is";
    EXPECT_FALSE(box.clipped);
    EXPECT_FALSE(box.broken);
    EXPECT_GE(box.width, title.horizontalAdvance(box.title) + 5 * (title.height() + 6));
    for (const QString& word : t.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
      EXPECT_GE(box.text_width, text.horizontalAdvance(word)) << word.toStdString();
    }
  }
}

TEST_F(WindowTest, TheScanSummaryBoxPutsTheCountOnALineOfItsOwn) {
  TempTree folder;
  folder.AddLink("a.mp3", folder.root() + "/gone");
  folder.AddLink("b.mp3", folder.root() + "/gone");
  folder.AddLink("c.mp3", folder.root() + "/gone");
  dialogs.folder_answers.push_back(folder.root());
  BoxWatcher watcher;
  Action("MP31")->trigger();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].text.toStdString(),
            "Cannot open file \"" + folder.root() +
                "/a.mp3\". No such file or directory.\n2 more files could not be opened or read.");
}

}  // namespace
}  // namespace window_test
