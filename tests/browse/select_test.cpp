#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CT/browse/browse_node.h"
#include "CT/form/browse_commands.h"
#include "CT/form/window_commands.h"
#include "browse_fixture.h"
#include "fakes/global_state.h"

namespace {

using browse_test::NodeByPath;
using browse_test::StartCatalog;

const std::vector<browse_test::Track> kShelf = {
    {"Rock", "Alpha", "One"},  // 0
    {"Pop", "Beta", "Two"},    // 1
    {"Rock", "Gamma", "One"},  // 2
    {"Rock", "Alpha", "One"},  // 3
};

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    ct::LastTreeNode = 0;
    StartCatalog(kShelf);
    ct::BuildBrowseTrees(form.ports);
  }
  void TearDown() override {
    fakes::ResetGlobals();
    ct::LastTreeNode = 0;
  }

  // A left press on `node`: the tree has made it the selection, and the point lies on it.
  void Press(ct::TreeNode node) {
    form.tree.selected = node;
    form.tree.node_at_point = form.tree.AbsoluteIndex(node);
    ct::Select(form.ports, 10, 20);
  }

  // The listed rows as record indices, and their albums.
  std::vector<int32_t> Rows() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < form.list.RowCount(); ++i) out.push_back(form.list.RowData(i)->Index);
    return out;
  }
  std::vector<std::string> RowAlbums() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < form.list.RowCount(); ++i) {
      out.push_back(std::string(form.list.RowData(i)->Album));
    }
    return out;
  }

  ct::TreeNode Node(size_t root, const std::vector<std::string>& path) const {
    const ct::TreeNode node = NodeByPath(form.tree, root, path);
    EXPECT_TRUE(node) << "no such node";
    return node;
  }

  fakes::FakeForm form;
};

TEST_F(SelectTest, APressListsTheNodesTracks) {
  const ct::TreeNode rock = Node(0, {"Rock"});
  ct::RecordCounter = 77;
  Press(rock);
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3}), Rows());
  EXPECT_EQ(2, ct::ProgressTotal);
  EXPECT_EQ(2, form.progress.max);
  EXPECT_EQ(3, form.progress.steps);
  EXPECT_EQ(0, ct::RecordCounter);
  EXPECT_EQ(form.tree.AbsoluteIndex(rock), ct::LastTreeNode);
  // Each lookup searches the catalogue itself, which is left on the last record found.
  ASSERT_NE(nullptr, ct::Catalog.Current);
  EXPECT_EQ(3, ct::Catalog.Current->Index);
  EXPECT_TRUE(form.dialogs.messages.empty());

  // Another node replaces the rows; an album lists every track of that name.
  Press(Node(1, {"One"}));
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3}), Rows());
  Press(Node(0, {"Pop", "Beta", "Two"}));
  EXPECT_EQ((std::vector<int32_t>{1}), Rows());
  EXPECT_EQ(0, ct::ProgressTotal);
}

TEST_F(SelectTest, PressesThatDoNothing) {
  // A node of another kind of data (a field tree's stored group) lists nothing here.
  struct OtherData : ct::NodeData {};
  const ct::TreeNode other =
      form.tree.AddChild(form.tree.Roots()[0], "other", std::make_unique<OtherData>());
  const ct::TreeNode alpha = Node(0, {"Rock", "Alpha"});

  const struct {
    const char* label;
    ct::TreeNode selected;
    int32_t node_at_point;
  } kCases[] = {
      {"a root", Node(0, {}), 0},
      {"the albums root", Node(2, {}), form.tree.AbsoluteIndex(Node(2, {}))},
      {"empty space below the nodes", alpha, -1},
      {"no selection", ct::TreeNode{}, form.tree.AbsoluteIndex(alpha)},
      {"other node data", other, form.tree.AbsoluteIndex(other)},
      {"the node listed last", Node(0, {"Pop"}), form.tree.AbsoluteIndex(Node(0, {"Pop"}))},
  };
  ct::LastTreeNode = form.tree.AbsoluteIndex(Node(0, {"Pop"}));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The list holds what a scan put there; a press that does nothing leaves it so.
    form.list.Clear();
    ct::FillFromCatalog(ct::Catalog, form.list, form.progress);
    ct::RecordCounter = 4;
    ct::ProgressTotal = 4;
    form.tree.selected = c.selected;
    form.tree.node_at_point = c.node_at_point;
    ct::Select(form.ports, 1, 1);
    EXPECT_EQ(4, form.list.RowCount());
    EXPECT_EQ(4, ct::RecordCounter);
    EXPECT_EQ(4, ct::ProgressTotal);
    EXPECT_EQ(form.tree.AbsoluteIndex(Node(0, {"Pop"})), ct::LastTreeNode);
  }
}

TEST_F(SelectTest, TheNodeListedLastIsListedAgainOnlyAfterAnother) {
  const ct::TreeNode rock = Node(0, {"Rock"});
  Press(rock);
  form.list.Clear();
  Press(rock);
  EXPECT_TRUE(Rows().empty());
  Press(Node(0, {"Pop"}));
  Press(rock);
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3}), Rows());
}

// A node remembers the catalogue it was built from: after a new catalogue has started, the same
// indices name other tracks, and the node still lists its own.
TEST_F(SelectTest, ANodeOfAnEarlierCatalogueListsItsOwnTracks) {
  const ct::TreeNode two = Node(2, {"Two"});  // track 1 of the first catalogue
  StartCatalog({{"Jazz", "New", "Fresh"}, {"Jazz", "New", "Fresh"}});
  ct::FillFromCatalog(ct::Catalog, form.list, form.progress);
  ct::TagRecord* cursor = ct::Catalog.Current;

  Press(two);
  EXPECT_EQ((std::vector<int32_t>{1}), Rows());
  EXPECT_EQ((std::vector<std::string>{"Two"}), RowAlbums());
  EXPECT_TRUE(form.dialogs.messages.empty());
  EXPECT_EQ(cursor, ct::Catalog.Current) << "the current catalogue is not searched";

  // "Очистить список" releases only the current catalogue: the earlier one still lists.
  ct::ClearTrackList(form.ports);
  Press(Node(2, {"Two"}));
  Press(Node(1, {"One"}));
  EXPECT_EQ((std::vector<std::string>{"One", "One", "One"}), RowAlbums());
  EXPECT_TRUE(form.dialogs.messages.empty());
}

TEST_F(SelectTest, AReleasedCataloguesTracksAreMissingOncePerPress) {
  ct::ClearTrackList(form.ports);
  Press(Node(0, {"Rock"}));
  EXPECT_EQ((std::vector<std::string>{"Неверный индекс элемента"}), form.dialogs.messages);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(2, ct::ProgressTotal);
  EXPECT_EQ(form.tree.AbsoluteIndex(Node(0, {"Rock"})), ct::LastTreeNode);
  Press(Node(1, {"One"}));
  EXPECT_EQ(2u, form.dialogs.messages.size());
}

// The message comes after the list was emptied and before it is filled, once however many
// indices are missing, and the tracks found are listed.
TEST_F(SelectTest, MissingIndicesAmongFoundOnes) {
  struct RowsAtMessage : fakes::FakeDialogs {
    explicit RowsAtMessage(const fakes::FakeTrackList& list) : list(list) {}
    void ShowMessage(std::string_view text) override {
      FakeDialogs::ShowMessage(text);
      rows.push_back(list.RowCount());
    }
    const fakes::FakeTrackList& list;
    std::vector<int32_t> rows;
  } dialogs(form.list);
  ct::FormPorts ports{form.list,   form.tree, form.progress, dialogs,        form.shell,
                      form.window, form.work, fakes::Disk(), fakes::TagLib()};

  ct::Check group;
  for (int32_t index : {3, 40, 0, -7, 41}) ct::IndexListAdd(group.Indices, index);
  const ct::TreeNode odd = form.tree.AddChild(
      form.tree.Roots()[0], "odd", std::make_unique<ct::BrowseNodeData>(&group, ct::Catalog));
  ct::FillFromCatalog(ct::Catalog, form.list, form.progress);

  form.tree.selected = odd;
  form.tree.node_at_point = form.tree.AbsoluteIndex(odd);
  ct::Select(ports, 0, 0);
  EXPECT_EQ((std::vector<std::string>{"Неверный индекс элемента"}), dialogs.messages);
  EXPECT_EQ((std::vector<int32_t>{0}), dialogs.rows);
  EXPECT_EQ((std::vector<int32_t>{3, 0}), Rows());
  EXPECT_EQ(4, ct::ProgressTotal);
}

}  // namespace
