// The Qt dialogs behind the commands: the filters as Qt reads them, the open dialog's memory of
// the name confirmed last, and a folder picker that leaves the main window usable.
#include <QFileDialog>
#include <QTimer>

#include "Main/qt_ports.h"
#include "window_fixture.h"

namespace window_test {
namespace {

TEST(NameFiltersTest, DialogFiltersBecomeQtNameFilters) {
  const struct {
    const char* filter;
    QStringList want;
  } kCases[] = {
      {"База данных MP3 |*.index", {"База данных MP3 (*.index)"}},
      {"MP3 архив|*.index", {"MP3 архив (*.index)"}},
      {"A|*.a;*.b|B|*.c", {"A (*.a *.b)", "B (*.c)"}},
      {"No pattern", {"No pattern (*)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(mp3shelf::NameFilters(c.filter), c.want);
  }
}

// Answers the next file dialog that opens with `answer`, after noting what it showed.
struct DialogAnswer {
  QString title, preselected;
  QStringList filters;
  bool main_window_blocked = true;
  QWidget* owner = nullptr;
  bool refused = false;  // the dialog stayed open on the answer

  void Next(const QString& answer) {
    QTimer::singleShot(0, [this, answer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        title = dialog->windowTitle();
        preselected = dialog->selectedFiles().value(0);
        filters = dialog->nameFilters();
        main_window_blocked = QApplication::activeModalWidget() != nullptr;
        owner = dialog->parentWidget();
        dialog->selectFile(answer);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as its own button
        if (dialog->isVisible()) {
          refused = true;
          dialog->reject();
        }
        return;
      }
      ADD_FAILURE() << "no file dialog open";
    });
  }
};

TEST(QtDialogsTest, OpenDialogRemembersTheNameConfirmedLast) {
  TempTree files;
  const std::string first = files.AddTrack("one.index", {});
  const std::string second = files.AddTrack("two.index", {});
  QWidget owner;
  mp3shelf::QtDialogs dialogs(&owner);
  EXPECT_EQ(dialogs.OpenFileName(), "");

  DialogAnswer answer;
  std::string name;
  answer.Next(QString::fromStdString(first));
  ASSERT_TRUE(dialogs.OpenFile("База данных MP3 |*.index", name));
  EXPECT_EQ(name, first);
  EXPECT_EQ(dialogs.OpenFileName(), first);
  EXPECT_EQ(answer.filters, QStringList({"База данных MP3 (*.index)"}));
  EXPECT_EQ(answer.owner, &owner);

  answer.Next(QString::fromStdString(second));
  ASSERT_TRUE(dialogs.OpenFile("База данных MP3 |*.index", name));
  EXPECT_EQ(answer.preselected.toStdString(), first) << "the dialog opens on the last name";
  EXPECT_EQ(dialogs.OpenFileName(), second);
}

// The open dialog has no must-exist check: a typed name that names no file is returned, the
// open fails naming it, and the dialog keeps it for the field trees.
TEST(QtDialogsTest, OpenDialogReturnsATypedNameThatDoesNotExist) {
  TempTree folder;
  const std::string missing = folder.root() + "/gone.index";
  fakes::RecordingShell shell;
  TForm1 form(nullptr, shell);
  BoxWatcher watcher;
  DialogAnswer answer;
  answer.Next(QString::fromStdString(missing));
  form.N2Click();
  EXPECT_FALSE(answer.refused);
  EXPECT_EQ(form.ports().dialogs.OpenFileName(), missing);
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.boxes[0].text.toStdString(),
            "Cannot open file \"" + folder.root() + "/gone put\". No such file or directory");

  form.SpeedButton1Click();
  ASSERT_EQ(watcher.boxes.size(), 2u);
  EXPECT_EQ(watcher.boxes[1].text.toStdString(),
            "Cannot open file \"" + folder.root() + "/gone genere\". No such file or directory");
}

TEST(QtDialogsTest, FolderPickerHasNoOwnerAndBlocksNothing) {
  TempTree folder;
  QWidget owner;
  mp3shelf::QtDialogs dialogs(&owner);
  DialogAnswer answer;
  answer.Next(QString::fromStdString(folder.root()));
  EXPECT_EQ(dialogs.PickFolder("Выберите каталог для поиска MP3", 1), folder.root());
  EXPECT_EQ(answer.title, "Выберите каталог для поиска MP3");
  EXPECT_EQ(answer.owner, nullptr);
  EXPECT_FALSE(answer.main_window_blocked) << "the main window stays usable meanwhile";
}

}  // namespace
}  // namespace window_test
