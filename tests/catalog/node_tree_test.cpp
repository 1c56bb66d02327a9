// The browse tree's nodes that every adapter shows: tree order and positions, the sort by the
// collation the tree is given, and a tree built aside that the tree then adopts where it was
// built, its nodes and their data moved and not copied.
#include "CT/catalog/node_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Keeps a count of live instances in an int owned by the test, which must outlive every node
// holding one.
struct Counted : ct::NodeData {
  Counted(int* alive, int value) : alive(alive), value(value) { ++*alive; }
  ~Counted() override { --*alive; }
  int* alive;
  int value;
};

// The tree as text, one node a line: its depth in blanks, text, picture and code page.
std::vector<std::string> Lines(const ct::NodeTree& tree) {
  std::vector<std::string> out;
  tree.Walk([&](ct::TreeNode node, int depth) {
    out.push_back(std::string(depth, ' ') + tree.Text(node) + " " +
                  std::to_string(tree.Image(node)) + " " +
                  std::string(ct::CodePageName(tree.CodePageOf(node))));
  });
  return out;
}

// Descending by bytes, remembering the code pages it was handed: an order no other collation has.
class Descending : public ct::Collation {
 public:
  // The result is a permutation: element k is the index in texts of the entry that belongs at
  // place k.
  std::vector<int32_t> SortOrder(const std::vector<std::string_view>& texts,
                                 const std::vector<ct::CodePage>& pages) const override {
    seen_pages = pages;
    std::vector<int32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return texts[a] > texts[b]; });
    return order;
  }
  // Mutable because SortOrder is const; it holds the pages of the latest sort only.
  mutable std::vector<ct::CodePage> seen_pages;
};

TEST(NodeTreeTest, TreeOrderPositionsAndTheSortByTheTreesCollation) {
  const Descending descending;
  ct::NodeTree tree(descending);
  EXPECT_FALSE(tree.FirstNode());
  const ct::TreeNode r1 = tree.AddRoot("r1");
  const ct::TreeNode a = tree.AddChild(r1, "a", nullptr);
  // The code page applies to nodes added from here on: r1 and a keep cp1251, while c, b, b1 and r2
  // get koi8-r.
  tree.SetCodePage(ct::CodePage::kKoi8r);
  const ct::TreeNode c = tree.AddChild(r1, "c", nullptr);
  const ct::TreeNode b = tree.AddChild(r1, "b", nullptr);
  const ct::TreeNode b1 = tree.AddChild(b, "b1", nullptr);
  tree.SetImage(b1, 2);
  const ct::TreeNode r2 = tree.AddChild({}, "r2", nullptr);  // no parent: a root
  EXPECT_EQ(tree.FirstNode(), r1);
  EXPECT_EQ(tree.node_count(), 6u);

  // The children go in as a, c, b, so the collation returns 1, 2, 0 and they end up as c, b, a.
  // Only the three direct children are handed over; b1 moves along with its parent.
  tree.SortChildren(r1);
  EXPECT_EQ(descending.seen_pages,
            (std::vector<ct::CodePage>{ct::CodePage::kCp1251, ct::CodePage::kKoi8r,
                                       ct::CodePage::kKoi8r}));
  EXPECT_EQ(Lines(tree),
            (std::vector<std::string>{"r1 -1 cp1251", " c -1 koi8-r", " b -1 koi8-r",
                                      "  b1 2 koi8-r", " a -1 cp1251", "r2 -1 koi8-r"}));
  // A node's position counts a parent before its children and a whole subtree before the next
  // sibling.
  const std::pair<ct::TreeNode, int32_t> kPositions[] = {{r1, 0}, {c, 1}, {b, 2},
                                                         {b1, 3}, {a, 4}, {r2, 5}};
  for (const auto& [node, position] : kPositions) {
    EXPECT_EQ(tree.AbsoluteIndex(node), position);
    EXPECT_EQ(tree.NodeAtIndex(position), node);
  }
  EXPECT_EQ(tree.AbsoluteIndex({}), -1);
  EXPECT_FALSE(tree.NodeAtIndex(6));
  EXPECT_FALSE(tree.NodeAtIndex(-1));
  // With r2 first, everything under r1 moves down by one, so a goes from position 4 to 5.
  tree.SortChildren({});  // the roots
  EXPECT_EQ(tree.Roots(), (std::vector<ct::TreeNode>{r2, r1}));
  EXPECT_EQ(tree.AbsoluteIndex(a), 5);

  // Byte order keeps equal texts in the order they were added.
  ct::NodeTree bytes(ct::ByteOrder());
  const ct::TreeNode top = bytes.AddRoot("top");
  std::vector<ct::TreeNode> made;
  // Bytes compare as unsigned: B (0x42) precedes a (0x61), and 0xE0 comes last, where a signed
  // comparison would put it first.
  for (const char* text : {"b", "a", "B", "a", "\xE0", "b"}) {
    made.push_back(bytes.AddChild(top, text, nullptr));
  }
  bytes.SortChildren(top);
  EXPECT_EQ(bytes.Children(top),
            (std::vector<ct::TreeNode>{made[2], made[1], made[3], made[0], made[5], made[4]}));
}

TEST(NodeTreeTest, ADeepTreeIsWalkedWithoutAStack) {
  ct::NodeTree tree(ct::ByteOrder());
  ct::TreeNode node = tree.AddRoot("0");
  // Each node is the only child of the one before, giving 200000 levels. Code that recursed once
  // per level could exhaust the call stack here, in the walks, the position lookups and the tree's
  // destruction alike.
  for (int i = 1; i < 200000; ++i) node = tree.AddChild(node, "n", nullptr);
  tree.AddRoot("last");
  EXPECT_EQ(tree.AbsoluteIndex(node), 199999);
  int deepest = 0;
  tree.Walk([&](ct::TreeNode, int depth) { deepest = std::max(deepest, depth); });
  EXPECT_EQ(deepest, 199999);
  EXPECT_EQ(tree.Text(tree.NodeAtIndex(200000)), "last");
}

TEST(NodeTreeTest, ATreeBuiltAsideIsAdoptedWhereItWasBuilt) {
  // Declared outside the block so that it is still there when the tree's destructor releases the
  // last data and the final check reads it.
  int alive = 0;
  {
    ct::NodeTree tree(ct::ByteOrder());
    const ct::TreeNode old = tree.AddRoot("old");
    tree.AddChild(old, "x", std::make_unique<Counted>(&alive, 1));
    tree.AddRoot("second");

    std::unique_ptr<ct::NodeTree> aside = tree.Aside();
    const ct::TreeNode first = aside->FirstNode();
    ASSERT_TRUE(first);
    EXPECT_NE(first, old) << "a stand-in: the tree's own nodes are not touched aside";
    const ct::TreeNode branch = aside->AddChild(first, "branch", nullptr);
    aside->AddChild(branch, "z", std::make_unique<Counted>(&alive, 2));
    aside->AddChild(branch, "y", nullptr);
    aside->SortChildren(branch);
    // Set only after the branch is built, so the branch nodes stay cp1251 and just made and leaf
    // become utf-8.
    aside->SetCodePage(ct::CodePage::kUtf8);
    const ct::TreeNode made = aside->AddRoot("made");
    aside->SetImage(made, 3);
    const ct::TreeNode leaf = aside->AddChild(made, "leaf", std::make_unique<Counted>(&alive, 3));
    EXPECT_TRUE(tree.Roots().size() == 2 && tree.Children(old).size() == 1) << "not yet";

    tree.Adopt(*aside);
    EXPECT_EQ(Lines(tree),
              (std::vector<std::string>{"old -1 cp1251", " x -1 cp1251", " branch -1 cp1251",
                                        "  y -1 cp1251", "  z -1 cp1251", "second -1 cp1251",
                                        "made 3 utf-8", " leaf -1 utf-8"}));
    EXPECT_EQ(static_cast<Counted*>(tree.Data(leaf))->value, 3) << "the handles stay valid";
    EXPECT_EQ(tree.AbsoluteIndex(leaf), 7);
    EXPECT_EQ(tree.node_count(), 8u);
    EXPECT_EQ(alive, 3);
    EXPECT_TRUE(aside->Roots().empty());
    EXPECT_EQ(aside->node_count(), 0u);
    // Destroying the emptied aside must not free what was moved out; a node still owned by both
    // would lower the count here.
    aside.reset();
    EXPECT_EQ(alive, 3) << "the nodes and their data are the tree's now";
    // The code page set aside carries over with the adoption, so a root added to the tree
    // afterwards gets utf-8 too.
    EXPECT_EQ(tree.CodePageOf(tree.AddRoot("next")), ct::CodePage::kUtf8);
    EXPECT_EQ(tree.Text(leaf), "leaf");
  }
  EXPECT_EQ(alive, 0);

  // Aside of an empty tree there is no stand-in: the first node is the aside's first root.
  ct::NodeTree empty(ct::ByteOrder());
  // With no first node to stand for, there is nowhere to hang a child until a root is added. That
  // root becomes the tree's own first node on adoption, under the same handle.
  std::unique_ptr<ct::NodeTree> aside = empty.Aside();
  EXPECT_FALSE(aside->FirstNode());
  const ct::TreeNode root = aside->AddRoot("root");
  EXPECT_EQ(aside->FirstNode(), root);
  empty.Adopt(*aside);
  EXPECT_EQ(empty.FirstNode(), root);
  EXPECT_EQ(Lines(empty), (std::vector<std::string>{"root -1 cp1251"}));
}

}  // namespace
