// The play commands through the form: the popup items, the tool-bar buttons with the focus in the
// list or in the tree, the double-click, and a failed write, with the shell recorded.
#include <QItemSelectionModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <fstream>
#include <iterator>
#include <optional>

#include "CT/catalog/tag_list.h"
#include "CT/text.h"
#include "window_fixture.h"

namespace window_test {
namespace {

class PlayTest : public WindowTest {
 protected:
  PlayTest() : old_home_(qgetenv("HOME")) { qputenv("HOME", home.root().c_str()); }
  ~PlayTest() override { qputenv("HOME", old_home_); }

  void SelectRows(std::initializer_list<int> rows) {
    for (int row : rows) {
      List()->selectionModel()->select(List()->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  std::optional<std::string> Playlist() const {
    std::ifstream in(home.root() + "/PA.m3u", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void ExpectOneCall(const char* verb, const std::string& file) {
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].verb, verb);
    EXPECT_EQ(shell.calls[0].file, file);
    EXPECT_EQ(shell.calls[0].folder, home.root());
    EXPECT_EQ(shell.calls[0].show_mode, 7);
  }
  void Show() {
    form->show();
    QCoreApplication::processEvents();
  }

  TempTree home;

 private:
  QByteArray old_home_;
};

TEST_F(PlayTest, AddWritesTheThreeSelectedRowsAndEnqueuesThem) {
  FillTitles({"a", "b", "c", "d"});
  SelectRows({0, 2, 3});
  Action("N7")->trigger();
  EXPECT_EQ(Playlist(),
            "#EXTM3U\r\n"
            "#EXTINF:0,artist - a\r\n/p/4\r\n"
            "#EXTINF:0,artist - c\r\n/p/2\r\n"
            "#EXTINF:0,artist - d\r\n/p/1\r\n");
  ExpectOneCall("Enqueue", home.root() + "/PA.m3u");
}

TEST_F(PlayTest, ToolBarButtonFollowsTheFocus) {
  const struct {
    const char* title;
    const char* genre;
  } kTracks[] = {{"r1", "Rock"}, {"p1", "Pop"}, {"r2", "Rock"}};
  ct::InitTagList(ct::Catalog);
  for (const auto& t : kTracks) {
    ct::AppendFields(ct::Catalog, std::string("/m/") + t.title, t.title, "A", "B", "", t.genre, 1,
                     2000);
  }
  form->findChild<QToolButton*>("SpeedButton2")->click();
  FillTitles({"x"});
  SelectRows({0});
  Show();
  auto* tree_view = Control<QTreeView>("TreeView1");
  const QModelIndex root = tree_view->model()->index(0, 0);
  QModelIndex rock;
  for (int i = 0; i < tree_view->model()->rowCount(root); ++i) {
    const QModelIndex genre = tree_view->model()->index(i, 0, root);
    if (genre.data().toString() == "Rock") rock = genre;
  }
  ASSERT_TRUE(rock.isValid());
  tree_view->setCurrentIndex(rock);

  tree_view->setFocus();
  form->findChild<QToolButton*>("SpeedButton3")->click();
  EXPECT_EQ(Playlist(), "#EXTM3U\r\n#EXTINF:0,A - r1\r\n/m/r1\r\n#EXTINF:0,A - r2\r\n/m/r2\r\n");
  ExpectOneCall("open", home.root() + "/PA.m3u");

  List()->setFocus();
  form->findChild<QToolButton*>("SpeedButton4")->click();
  EXPECT_EQ(Playlist(), "#EXTM3U\r\n#EXTINF:0,artist - x\r\n/p/1\r\n");
  ASSERT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(shell.calls[1].verb, "Enqueue");
}

TEST_F(PlayTest, DoubleClickOpensTheRowsOwnFile) {
  FillTitles({"a", "b", "c"});
  Show();
  const QRect row = List()->visualRect(List()->model()->index(1, 0));
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, row.center());
  ExpectOneCall("open", "/p/2");
  EXPECT_FALSE(Playlist());
}

TEST_F(PlayTest, AFailedWriteShowsTheErrorAndHandsNothingOver) {
  const std::string gone = home.root() + "/gone";
  qputenv("HOME", gone.c_str());
  FillTitles({"a"});
  SelectRows({0});
  BoxWatcher watcher;
  Action("vbccb1")->trigger();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.boxes[0].text.toStdString(),
            "Cannot open file \"" + gone + "/PA.m3u\". No such file or directory");
  EXPECT_TRUE(shell.calls.empty());
}

}  // namespace
}  // namespace window_test
