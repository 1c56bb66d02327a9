// A press in the browse tree of the window lists the tracks of the node it leaves selected, in
// the catalogue that node was built from.
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <fstream>
#include <iterator>

#include "CT/catalog/tag_list.h"
#include "Main/qt_tree.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using mp3shelf::QtTree;
using mp3shelf::TreeModel;

class WindowSelectTest : public WindowTest {
 protected:
  WindowSelectTest() {
    first.AddTrack("a.mp3", {"TA", "Alpha", "One", 17});  // Rock
    first.AddTrack("b.mp3", {"TB", "Beta", "Two", 13});   // Pop
    first.AddTrack("c.mp3", {"TC", "Alpha", "One", 17});
    second.AddTrack("x.mp3", {"TX", "Zed", "Other", 8});  // Jazz
    second.AddTrack("y.mp3", {"TY", "Zed", "Other", 8});
    form->resize(800, 600);
    form->show();
  }
  void Scan(const std::string& folder) {
    dialogs.folder_answers.push_back(folder);
    Action("MP31")->trigger();
  }
  void BuildTrees() {
    Control<QToolButton>("SpeedButton2")->click();
    View()->expandAll();
    QCoreApplication::processEvents();
  }
  QTreeView* View() { return Control<QTreeView>("TreeView1"); }
  TreeModel& Model() { return form->tree().model(); }

  // The `n`-th root (from 0), or the child with `text` (UTF-8) below it.
  QModelIndex Node(size_t n, const QString& text = {}) {
    const auto& roots = Model().root()->children;
    if (n >= roots.size()) {
      ADD_FAILURE() << "no root " << n;
      return {};
    }
    const QModelIndex root = Model().IndexOf(roots[n]);
    if (text.isEmpty()) return root;
    for (const auto& child : roots[n]->children) {
      const QModelIndex i = Model().IndexOf(child);
      if (i.data().toString() == text) return i;
    }
    ADD_FAILURE() << text.toStdString();
    return {};
  }
  // A left press on the node's text, as the user selects it.
  void PressOn(const QModelIndex& node) {
    View()->scrollTo(node);
    QCoreApplication::processEvents();
    Press(View()->visualRect(node).topLeft() + QPoint(24, 5));
  }
  void Press(const QPoint& at) {
    QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(View()->viewport(), Qt::LeftButton, {}, at);
  }

  TempTree first, second;
};

TEST_F(WindowSelectTest, PressesOnGroupsListAndOthersDoNothing) {
  Scan(first.root());
  BuildTrees();

  PressOn(Node(0, "Rock"));
  EXPECT_EQ(Column(0), QStringList({"TA", "TC"}));
  EXPECT_EQ(ct::RecordCounter, 0);

  // The rows go; the node listed last is not listed again.
  form->track_list().Clear();
  PressOn(Node(0, "Rock"));
  EXPECT_EQ(List()->model()->rowCount(), 0);
  PressOn(Node(2, "Two"));  // under "Альбомы"
  EXPECT_EQ(Column(0), QStringList({"TB"}));

  // Roots carry no group: the rows stay as they are.
  for (size_t root : {0u, 1u, 2u}) {
    SCOPED_TRACE(root);
    PressOn(Node(root));
    EXPECT_EQ(form->tree().Selected(), QtTree::HandleOf(Model().NodeOf(Node(root))));
    EXPECT_EQ(Column(0), QStringList({"TB"}));
  }

  // Below the last node there is no node to press, whatever is selected.
  View()->setCurrentIndex(Node(0, "Rock"));
  const QPoint below(5, View()->viewport()->height() - 3);
  ASSERT_FALSE(View()->indexAt(below).isValid());
  Press(below);
  EXPECT_EQ(Column(0), QStringList({"TB"}));
  EXPECT_TRUE(dialogs.messages.empty());
}

// A press that reaches no node leaves the selection where it was, through its release too, so
// the play button with the tree focused still hands over the node's tracks.
TEST_F(WindowSelectTest, PressBelowTheLastNodeKeepsTheSelectionForPlay) {
  TempTree home;
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.root().c_str());
  Scan(first.root());
  BuildTrees();
  PressOn(Node(0, "Rock"));
  const ct::TreeNode rock = form->tree().Selected();
  ASSERT_EQ(rock, QtTree::HandleOf(Model().NodeOf(Node(0, "Rock"))));

  const QPoint below(5, View()->viewport()->height() - 3);
  ASSERT_FALSE(View()->indexAt(below).isValid());
  QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, below);
  QTest::mouseMove(View()->viewport(), below + QPoint(3, 0));
  QTest::mouseRelease(View()->viewport(), Qt::LeftButton, {}, below + QPoint(3, 0));
  EXPECT_EQ(form->tree().Selected(), rock);
  EXPECT_EQ(View()->currentIndex(), Node(0, "Rock"));

  View()->setFocus();
  Control<QToolButton>("SpeedButton3")->click();
  std::ifstream in(home.root() + "/PA.m3u", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "#EXTM3U\r\n#EXTINF:0,Alpha - TA\r\n" + first.root() +
                "/a.mp3\r\n#EXTINF:0,Alpha - TC\r\n" + first.root() + "/c.mp3\r\n");
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].verb, "open");
  EXPECT_EQ(shell.calls[0].file, home.root() + "/PA.m3u");
  qputenv("HOME", old_home);
}

// Indices of an earlier catalogue name other tracks in a newer one; its nodes list their own.
// Only a released catalogue's tracks are missing, and that is said once per press.
TEST_F(WindowSelectTest, NodesOfEarlierAndReleasedCatalogues) {
  Scan(first.root());
  BuildTrees();
  Scan(second.root());
  BuildTrees();
  ASSERT_EQ(Model().root()->children.size(), 6u);

  form->track_list().Clear();
  PressOn(Node(0, "Rock"));
  EXPECT_EQ(Column(0), QStringList({"TA", "TC"}));
  PressOn(Node(3, "Jazz"));
  EXPECT_EQ(Column(0), QStringList({"TX", "TY"}));
  EXPECT_TRUE(dialogs.messages.empty());

  Action("N6")->trigger();  // "Очистить список" releases the current catalogue only
  PressOn(Node(5, "Other"));
  EXPECT_EQ(dialogs.messages, std::vector<std::string>({"Неверный индекс элемента"}));
  EXPECT_EQ(List()->model()->rowCount(), 0);
  PressOn(Node(2, "Two"));
  EXPECT_EQ(Column(0), QStringList({"TB"}));
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

}  // namespace
}  // namespace window_test
