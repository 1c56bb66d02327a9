// The window started with arguments, as a file manager's "Open with" starts it: a folder is
// scanned, an index file opened, and anything else is told in one error box.
#include <unistd.h>

#include <QLabel>
#include <QTreeView>

#include "window_fixture.h"

namespace window_test {
namespace {

// Each test builds a new window through Start, passing the arguments a program start would get,
// then reads back the track list, the tree's roots, the status panel, the fake dialogs and any
// error boxes. Start replaces both the window and the dialogs, so answers queued before it are
// gone, and whatever the dialogs recorded afterwards comes from the new window. The music tree
// holds two tracks, one of them in a subfolder; the other tree starts without tracks and serves as
// a second folder and as the place for a saved index.
class StartTest : public WindowTest {
 protected:
  StartTest() {
    a_ = music.AddTrack("a.mp3", {"Песня", "Группа", "Альбом", 17});
    b_ = music.AddTrack("sub/b.mp3", {"Second", "Artist", "Album", 255});
  }
  // A fresh window, as at the program's start, given `arguments`.
  void Start(const std::vector<std::string>& arguments) {
    // The old window goes first, so its destruction cannot touch the globals and dialogs set up
    // for the next one.
    form.reset();
    fakes::ResetGlobals();
    dialogs = fakes::FakeDialogs();
    form = std::make_unique<TForm1>(&dialogs, shell);
    form->StartWith(arguments);
  }
  // Top-level rows only, so an empty result means that no tree has been built.
  QStringList TreeRoots() {
    QStringList texts;
    const QAbstractItemModel* model = Control<QTreeView>("TreeView1")->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      texts << model->index(row, 0).data().toString();
    }
    return texts;
  }
  QString Status() { return Control<QLabel>("StatusBar1Panel0")->text(); }

  TempTree music, other;
  std::string a_, b_;
};

TEST_F(StartTest, AFolderIsScannedAsIfPicked) {
  const QStringList paths = {QString::fromStdString(a_), QString::fromStdString(b_)};
  // The picker gives an absolute path without a trailing "/"; so does any way of naming it.
  const std::string parent = std::filesystem::path(music.root()).parent_path().native();
  // The last path component alone is a valid argument only while the working directory is the
  // parent, hence the chdir below.
  const std::string name = std::filesystem::path(music.root()).filename().native();
  const std::string cwd = std::filesystem::current_path().native();
  ASSERT_EQ(0, ::chdir(parent.c_str()));
  // With a root of /tmp/x, the spelling "./x/sub/.." must still list /tmp/x/a.mp3, since the paths
  // are compared as exact strings.
  for (const std::string& argument :
       {music.root(), music.root() + "/", name, "./" + name + "/sub/..", music.root() + "//."}) {
    SCOPED_TRACE(argument);
    // Created before Start, because a box would come up while StartWith runs.
    BoxWatcher watcher;
    Start({argument});
    EXPECT_TRUE(watcher.boxes.empty());
    EXPECT_EQ(dialogs.picker_title, "") << "no picker asked";
    EXPECT_EQ(Column(0), QStringList({"Песня", "Second"}));
    EXPECT_EQ(Column(4), paths);
    EXPECT_EQ(Status(), "2");
    EXPECT_EQ(TreeRoots(), QStringList()) << "a scan builds no tree";
  }
  // The working directory belongs to the whole process, so later tests would inherit the change.
  // The loop uses only EXPECT checks, which do not return early on failure.
  ASSERT_EQ(0, ::chdir(cwd.c_str()));

  // The picker is asked again by the menu afterwards.
  dialogs.folder_answers.push_back(other.root());
  Action("MP31")->trigger();
  EXPECT_EQ(dialogs.picker_title, "Выберите каталог для поиска MP3");
}

TEST_F(StartTest, AnIndexFileIsOpenedAsIfGivenToOpen) {
  dialogs.folder_answers.push_back(music.root());
  // The answer has no extension, yet the file looked for below is db.index: saving adds it.
  dialogs.save_answers.push_back(other.root() + "/db");
  Action("MP31")->trigger();
  Action("N3")->trigger();
  const std::string index = other.root() + "/db.index";
  ASSERT_TRUE(std::filesystem::exists(index));

  BoxWatcher watcher;
  Start({index});
  EXPECT_TRUE(watcher.boxes.empty());
  EXPECT_TRUE(dialogs.open_filters.empty()) << "no open dialog asked";
  EXPECT_EQ(List()->model()->rowCount(), 0) << "the list is not filled, as after \"Открыть\"";
  EXPECT_EQ(Status(), "2");
  EXPECT_EQ(TreeRoots(), QStringList({"Дерево поиска", "Сборники", "Альбомы"}));
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 2u);

  // The open dialog holds the name given, for the field trees, until it confirms another.
  form->SpeedButton1Click();
  EXPECT_TRUE(watcher.boxes.empty());
  const QAbstractItemModel* tree = Control<QTreeView>("TreeView1")->model();
  const QModelIndex first = tree->index(0, 0);
  QStringList last;
  // The last three children: with 8 rows it reads 5, 6 and 7. With fewer than three the start is
  // negative, the loop ends at once and the comparison fails on an empty list.
  for (int row = tree->rowCount(first) - 3; row >= 0 && row < tree->rowCount(first); ++row) {
    last << tree->index(row, 0, first).data().toString();
  }
  EXPECT_EQ(last, QStringList({"genere", "album", "artist"}));
  EXPECT_EQ(form->ports().dialogs.OpenFileName(), index);
  // No such file was created, so the name follows the confirmed answer, not a successful open.
  dialogs.open_answers.push_back(other.root() + "/gone.index");
  form->N2Click();
  EXPECT_EQ(form->ports().dialogs.OpenFileName(), other.root() + "/gone.index");
}

TEST_F(StartTest, AnythingElseIsToldAndTheWindowStartsAsEver) {
  const std::string mp3 = a_;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string box;  // the error box's text; none when empty
  } kCases[] = {
      {"no argument", {}, ""},
      {"a file of another kind",
       {mp3},
       "Cannot open \"" + mp3 + "\". Not a folder or an index database (*.index)"},
      {"nothing of that name",
       {music.root() + "/gone"},
       "Cannot open \"" + music.root() + "/gone\". No such file or directory"},
      {"an empty argument", {""}, "Cannot open \"\". No such file or directory"},
      {"an index file that is not there",
       {music.root() + "/gone.index"},
       "Cannot open file \"" + music.root() + "/gone put\". No such file or directory"},
      {"a hidden file named .index",
       {music.root() + "/.index"},
       "Cannot open \"" + music.root() + "/.index\". No such file or directory"},
      {"two folders",
       {music.root(), other.root()},
       "Cannot open \"" + music.root() + "\" \"" + other.root() +
           "\". One folder or one index database (*.index) at a time"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BoxWatcher watcher;
    Start(c.arguments);
    if (c.box.empty()) {
      EXPECT_TRUE(watcher.boxes.empty());
    } else {
      // ASSERT, because the checks below index the first box.
      ASSERT_EQ(watcher.boxes.size(), 1u);
      EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
      EXPECT_EQ(watcher.boxes[0].title, "mp3shelf");
      EXPECT_EQ(watcher.boxes[0].text.toStdString(), c.box);
    }
    EXPECT_EQ(List()->model()->rowCount(), 0);
    EXPECT_EQ(dialogs.picker_title, "");
    EXPECT_TRUE(dialogs.open_filters.empty());
    // Queued only now, since Start would have discarded it.
    dialogs.folder_answers.push_back(music.root());
    Action("MP31")->trigger();
    EXPECT_EQ(List()->model()->rowCount(), 2) << "the window works as ever afterwards";
  }
}

}  // namespace
}  // namespace window_test
