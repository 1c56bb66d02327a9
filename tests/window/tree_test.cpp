// The browse tree's adapter and the press in the tree: the tree handles the press first, then
// Select lists the node it left selected.
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "CT/catalog/tag_list.h"
#include "CT/text.h"
#include "Main/qt_tree.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using mp3shelf::QtTree;

// Counts the objects that exist: the constructor adds one to the caller's counter and the
// destructor takes one away. The counter is not owned, so it has to outlive each node that holds
// such an object.
struct CountedData : ct::NodeData {
  explicit CountedData(int* alive) : alive(alive) { ++*alive; }
  ~CountedData() override { --*alive; }
  int* alive;
};

class TreeTest : public WindowTest {
 protected:
  QtTree& tree() { return form->tree(); }
  QTreeView* View() { return Control<QTreeView>("TreeView1"); }
  // Turns the handle into a node, then into a model index, and reads the display text there, so a
  // test sees what the view would show.
  QString Text(ct::TreeNode node) {
    return tree().model().IndexOf(QtTree::NodeOf(node)).data().toString();
  }
  // Walks one level of children in their stored order, whether the parent is expanded or not.
  QStringList Texts(ct::TreeNode parent) {
    QStringList texts;
    for (const auto& child : QtTree::NodeOf(parent)->children)
      texts << Text(QtTree::HandleOf(child));
    return texts;
  }
};

TEST_F(TreeTest, NodesCountInTreeOrderExpandedOrNot) {
  EXPECT_FALSE(tree().FirstNode());
  int alive = 0;
  // The text goes in as Windows-1251 and is compared below as a QString, so this root also checks
  // the conversion to Unicode.
  const ct::TreeNode r1 = tree().AddRoot(ct::Utf8ToCp1251("Дерево поиска"));
  const ct::TreeNode a = tree().AddChild(r1, "a", std::make_unique<CountedData>(&alive));
  const ct::TreeNode b = tree().AddChild(r1, "b", nullptr);
  const ct::TreeNode b1 = tree().AddChild(b, "b1", std::make_unique<CountedData>(&alive));
  const ct::TreeNode r2 = tree().AddRoot("r2");
  EXPECT_EQ(tree().FirstNode(), r1);
  EXPECT_EQ(Text(r1), "Дерево поиска");
  // Positions run depth first: b1, a child of b, takes 3 and pushes the second root r2 to 4,
  // though no node was ever expanded.
  const std::pair<ct::TreeNode, int> kOrder[] = {{r1, 0}, {a, 1}, {b, 2}, {b1, 3}, {r2, 4}};
  for (const auto& [node, position] : kOrder) EXPECT_EQ(tree().AbsoluteIndex(node), position);
  EXPECT_EQ(tree().AbsoluteIndex(ct::TreeNode{}), -1);
  EXPECT_NE(tree().Data(a), nullptr);
  EXPECT_EQ(tree().Data(b), nullptr);
  EXPECT_EQ(alive, 2);
  // The window has to go while alive is still in scope. The fixture would destroy it only after
  // the test body, when the data's destructors would write to a dead local.
  form.reset();
  EXPECT_EQ(alive, 0) << "nodes own their data";
}

TEST_F(TreeTest, PicturesAndSortKeepTheSelection) {
  const ct::TreeNode root = tree().AddRoot("root");
  for (const char* text : {"b", "c", "a"}) tree().AddChild(root, text, nullptr);
  // Children are kept in the order they were added until a sort, so the first one is "b".
  const ct::TreeNode b = QtTree::HandleOf(QtTree::NodeOf(root)->children[0]);
  tree().SetImage(b, 3);
  auto icon = [this](ct::TreeNode n) {
    return qvariant_cast<QIcon>(tree().model().IndexOf(QtTree::NodeOf(n)).data(Qt::DecorationRole));
  };
  // QIcon has no equality operator. Copies of one icon share a cache key, so equal keys mean the
  // same picture.
  EXPECT_EQ(icon(b).cacheKey(), form->image_list()[3].cacheKey());
  EXPECT_EQ(icon(root).cacheKey(), form->image_list()[0].cacheKey()) << "picture 0 until set";

  View()->setCurrentIndex(tree().model().IndexOf(QtTree::NodeOf(b)));
  tree().SortChildren(root);
  EXPECT_EQ(Texts(root), QStringList({"a", "b", "c"}));
  EXPECT_EQ(tree().Selected(), b);
  // Sorted, the order is root 0, a 1, b 2, c 3. Before the sort b stood at 1, so its handle and
  // the selection must follow the node and not the row.
  EXPECT_EQ(tree().AbsoluteIndex(b), 2);
  EXPECT_EQ(View()->currentIndex(), tree().model().IndexOf(QtTree::NodeOf(b)));
}

// The sort goes through the user's collator with case sensitivity on: texts that differ only in
// case have an order of their own, whichever of them was added first.
TEST_F(TreeTest, SortOrdersTextsThatDifferOnlyInCase) {
  const std::vector<std::string> texts = {"abba", "Abba", "ABBA", ct::Utf8ToCp1251("кино"),
                                          ct::Utf8ToCp1251("Кино")};
  const ct::TreeNode forward = tree().AddRoot("forward");
  const ct::TreeNode backward = tree().AddRoot("backward");
  // The two roots get the same texts in opposite orders. A comparison that took "abba" and "Abba"
  // as equal could leave them as they were added, and the two lists would then differ.
  for (auto it = texts.begin(); it != texts.end(); ++it) tree().AddChild(forward, *it, nullptr);
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) tree().AddChild(backward, *it, nullptr);
  tree().SortChildren(forward);
  tree().SortChildren(backward);
  EXPECT_EQ(Texts(forward), Texts(backward));
}

// A tree built aside reaches the views as one insert below each parent that gained nodes, not a
// reset: the nodes the user opened stay open and the selection stays.
TEST_F(TreeTest, AnAdoptedTreeKeepsWhatTheViewShows) {
  const ct::TreeNode a = tree().AddRoot("A");
  const ct::TreeNode a1 = tree().AddChild(a, "a1", nullptr);
  tree().AddChild(a1, "a11", nullptr);
  form->show();
  View()->expand(tree().model().IndexOf(QtTree::NodeOf(a)));
  View()->expand(tree().model().IndexOf(QtTree::NodeOf(a1)));
  View()->setCurrentIndex(tree().model().IndexOf(QtTree::NodeOf(a1)));

  std::unique_ptr<ct::NodeTree> aside = tree().Aside();
  // The first node of the tree built aside stands for A: after Adopt, a2 is found below A, next to
  // a1.
  aside->AddChild(aside->FirstNode(), "a2", nullptr);
  const ct::TreeNode b = aside->AddRoot("B");
  aside->AddChild(b, "b1", nullptr);
  // The spies start after the tree aside is complete, so they count only the signals that Adopt
  // causes.
  QSignalSpy inserts(&tree().model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy resets(&tree().model(), &QAbstractItemModel::modelReset);
  tree().Adopt(*aside);
  // One insert is for a2 below A and one for B at the top level. The node b1 arrives inside B and
  // has no signal of its own.
  EXPECT_EQ(inserts.count(), 2);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(Texts(a), QStringList({"a1", "a2"}));
  EXPECT_EQ(Texts(ct::TreeNode{tree().model().root()}), QStringList({"A", "B"}));
  EXPECT_TRUE(View()->isExpanded(tree().model().IndexOf(QtTree::NodeOf(a1))));
  EXPECT_EQ(tree().Selected(), a1);
  // The handle made by the tree aside still names the node after Adopt. The count is A 0, a1 1,
  // a11 2, a2 3, B 4.
  EXPECT_EQ(tree().AbsoluteIndex(b), 4);
  EXPECT_EQ(Text(b), "B");
}

class TreePressTest : public TreeTest {
 protected:
  TreePressTest() {
    // The catalogue is filled before the button click below, because the click builds the tree
    // from it.
    ct::InitTagList(ct::Catalog);
    const struct {
      const char* title;
      const char* genre;
    } kTracks[] = {{"r1", "Rock"}, {"p1", "Pop"}, {"r2", "Rock"}};
    for (const auto& t : kTracks) {
      ct::AppendFields(ct::Catalog, std::string("/m/") + t.title, t.title, "Artist", "Album", "",
                       t.genre, 1, 2000);
    }
    form->findChild<QToolButton*>("SpeedButton2")->click();
    form->show();
    root_ = tree().FirstNode();
    View()->expand(tree().model().IndexOf(QtTree::NodeOf(root_)));
    // Lets the pending show and layout events run, so that the rectangles the presses are aimed at
    // are final.
    QCoreApplication::processEvents();
  }
  // The genre node with `text` under "Дерево поиска".
  QModelIndex Genre(const QString& text) {
    for (const auto& child : QtTree::NodeOf(root_)->children) {
      const QModelIndex i = tree().model().IndexOf(child);
      if (i.data().toString() == text) return i;
    }
    // This records a failure without stopping the test; the caller goes on with an invalid index.
    ADD_FAILURE() << text.toStdString();
    return {};
  }
  QPoint OnText(const QModelIndex& i) { return View()->visualRect(i).topLeft() + QPoint(24, 5); }
  // A point on the node's row but 3 pixels from the right edge of the viewport, beyond the short
  // genre texts.
  QPoint BesideText(const QModelIndex& i) {
    return QPoint(View()->viewport()->width() - 3, View()->visualRect(i).center().y());
  }
  void Press(Qt::MouseButton button, const QPoint& at) {
    // Item views take mouse events on their viewport, and visualRect uses the same coordinates, so
    // the points need no conversion.
    QTest::mousePress(View()->viewport(), button, {}, at);
    QTest::mouseRelease(View()->viewport(), button, {}, at);
  }
  ct::TreeNode root_;
};

TEST_F(TreePressTest, LeftPressOnANodeListsItsTracks) {
  ASSERT_EQ(Texts(root_), QStringList({"Pop", "Rock"}));
  Press(Qt::LeftButton, OnText(Genre("Rock")));
  EXPECT_EQ(tree().Selected(), QtTree::HandleOf(tree().model().NodeOf(Genre("Rock"))));
  EXPECT_EQ(Column(0), QStringList({"r1", "r2"}));
  Press(Qt::LeftButton, OnText(Genre("Pop")));
  EXPECT_EQ(Column(0), QStringList({"p1"}));
}

// Only a left press on a node's picture or text selects it; other presses list the node
// selected before.
TEST_F(TreePressTest, OtherPressesKeepTheSelection) {
  Press(Qt::LeftButton, OnText(Genre("Rock")));
  // With the list empty, a repeated listing of Rock would show up as two rows; otherwise it would
  // look the same as no listing.
  form->track_list().Clear();  // the rows go, the catalogue stays
  const ct::TreeNode rock = tree().Selected();

  Press(Qt::RightButton, OnText(Genre("Pop")));
  EXPECT_EQ(tree().Selected(), rock);
  Press(Qt::LeftButton, BesideText(Genre("Pop")));
  EXPECT_EQ(tree().Selected(), rock);
  EXPECT_EQ(List()->model()->rowCount(), 0) << "the node listed last is not listed again";

  // With the keyboard Pop becomes the selection; the next press anywhere on a row lists it.
  View()->setCurrentIndex(Genre("Pop"));
  // A change of selection alone lists nothing; the listing waits for a press.
  EXPECT_EQ(List()->model()->rowCount(), 0);
  // The right press lands on Rock but does not select it, so the list gets p1 from Pop and not r1
  // and r2.
  Press(Qt::RightButton, OnText(Genre("Rock")));
  EXPECT_EQ(Column(0), QStringList({"p1"}));
}

}  // namespace
}  // namespace window_test
