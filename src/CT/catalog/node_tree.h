#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/text_arena.h"
#include "CT/iface/collation.h"
#include "CT/iface/tree_view.h"
#include "CT/text.h"

namespace ct {

// Texts by their bytes, whatever their code page: the order of the tests, the benchmarks and the
// fuzzers, the same on every machine.
const Collation& ByteOrder();

// The nodes of the browse tree, which every adapter of the tree shows: each node keeps its text as
// bytes in its code page (in the tree's one arena), owns its data, and has a picture (-1 until one
// is set); siblings are sorted by the collation the tree is given. Nodes are only ever added, and
// a node stays where it was made in memory, so a handle stays valid for the tree's life. As a
// TreeView it is the tree without a view: no node is at any point and none is selected.
class NodeTree : public TreeView {
 public:
  struct Node {
    std::string_view text;  // kept in the tree's arena
    std::unique_ptr<NodeData> data;
    Node* parent = nullptr;       // not owned, as none of these; the hidden root for the roots
    std::vector<Node*> children;  // in their order
    int32_t row = 0;              // the node's position among its parent's children
    int32_t image = -1;
    CodePage code_page = CodePage::kCp1251;
  };

  // `collation` must outlive the tree and every tree made by its Aside.
  explicit NodeTree(const Collation& collation);
  ~NodeTree() override;
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  void BeginUpdate() override { ++updates_; }
  void EndUpdate() override { --updates_; }
  void SetCodePage(CodePage page) override { code_page_ = page; }
  TreeNode AddRoot(std::string_view text) override { return AddChild({}, text, nullptr); }
  // An empty `parent` adds a root.
  TreeNode AddChild(TreeNode parent, std::string_view text,
                    std::unique_ptr<NodeData> data) override;
  void SetImage(TreeNode node, int32_t image) override;
  // An empty `node` sorts the roots.
  void SortChildren(TreeNode node) override;
  TreeNode NodeAt(int32_t, int32_t) const override { return {}; }
  TreeNode Selected() const override { return {}; }
  NodeData* Data(TreeNode node) const override;
  int32_t AbsoluteIndex(TreeNode node) const override;
  TreeNode FirstNode() const override;
  std::unique_ptr<NodeTree> Aside() const override;
  void Adopt(NodeTree& aside) override { Adopt(aside, nullptr, nullptr); }

  static Node* NodeOf(TreeNode node) { return static_cast<Node*>(node.handle); }
  static TreeNode HandleOf(Node* node) { return TreeNode{node}; }
  // The hidden node whose children are the roots.
  Node* root() { return &root_; }
  const Node* root() const { return &root_; }

  // The positions of the children of `node` in the order the collation sorts them.
  std::vector<int32_t> ChildOrder(const Node* node) const;
  // Puts the children of `node` in `order` (as ChildOrder gives it: order[new row] is the old
  // row).
  void Reorder(Node* node, const std::vector<int32_t>& order);

  // Where Adopt puts the nodes of an aside tree: `count` nodes below `parent`, from `first_row`.
  struct Graft {
    Node* parent;
    int32_t first_row;
    int32_t count;
  };
  // Adopt, telling of each graft: `inserting` is called before it is made and `inserted` after,
  // for the nodes below the first node and then for the roots (not for a graft of no nodes);
  // either may be empty.
  void Adopt(NodeTree& aside, const std::function<void(const Graft&)>& inserting,
             const std::function<void()>& inserted);

  // Inspection, for the printer and the tests.
  std::vector<TreeNode> Roots() const { return Children({}); }
  std::vector<TreeNode> Children(TreeNode node) const;
  std::string Text(TreeNode node) const { return std::string(NodeOf(node)->text); }
  CodePage CodePageOf(TreeNode node) const { return NodeOf(node)->code_page; }
  int32_t Image(TreeNode node) const { return NodeOf(node)->image; }
  // The node at `absolute` in tree order, or none.
  TreeNode NodeAtIndex(int32_t absolute) const;
  // Every node in tree order, each with its depth (0 for a root).
  void Walk(const std::function<void(TreeNode, int depth)>& visit) const;
  // The nodes made so far, adopted ones included.
  size_t node_count() const { return node_count_; }
  // BeginUpdate calls less EndUpdate calls so far.
  int updates_open() const { return updates_; }

 private:
  static constexpr size_t kNodesPerBlock = 1024;

  Node* NewNode();
  const Node* Parent(TreeNode node) const { return node ? NodeOf(node) : &root_; }
  Node* Parent(TreeNode node) { return node ? NodeOf(node) : &root_; }

  const Collation& collation_;
  Node root_;
  // The nodes, made in blocks that are freed with the tree: a node costs no allocation of its
  // own. A million-track catalogue's trees have about a million nodes.
  std::vector<std::unique_ptr<Node[]>> blocks_;
  Node* next_node_ = nullptr;  // in the block nodes are made in
  size_t nodes_left_ = 0;
  size_t node_count_ = 0;
  TextArena texts_;
  CodePage code_page_ = CodePage::kCp1251;  // of the nodes added next
  int updates_ = 0;
  // In a tree made by Aside while its tree had a first node: what FirstNode answers, the node
  // that children of that first node are added below until Adopt moves them there.
  std::unique_ptr<Node> stand_in_;
  Node* stands_for_ = nullptr;  // not owned: the first node of the tree that made this one
};

}  // namespace ct
