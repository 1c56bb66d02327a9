#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "CT/text.h"

namespace ct {

// What a tree node carries besides its text. The kinds of data (a browse group, a field tree's
// stored group) derive from it; a node owns its data for the node's whole life.
struct NodeData {
  virtual ~NodeData() = default;
};

// A node of the tree, as the adapter names it; empty for "no node".
struct TreeNode {
  void* handle = nullptr;
  explicit operator bool() const { return handle != nullptr; }
  bool operator==(const TreeNode&) const = default;
};

class NodeTree;

// The browse tree, as the logic uses it; the adapters keep its nodes as a ct::NodeTree. Node texts
// are bytes in the node's code page. Nodes are only ever added, never removed.
class TreeView {
 public:
  virtual ~TreeView() = default;

  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Nodes added after this call show and sort their texts in `page`; before the first call, in
  // Windows-1251.
  virtual void SetCodePage(CodePage page) = 0;
  // Adds a node with `text` after the last root.
  virtual TreeNode AddRoot(std::string_view text) = 0;
  // Adds a node with `text` as the last child of `parent`; the node owns `data`, which may be
  // empty.
  virtual TreeNode AddChild(TreeNode parent, std::string_view text,
                            std::unique_ptr<NodeData> data) = 0;
  // Sets the picture and the selected picture of `node` (an index into the image list).
  virtual void SetImage(TreeNode node, int32_t image) = 0;
  // Sorts the direct children of `node` by text, ascending (the tree's own collation).
  virtual void SortChildren(TreeNode node) = 0;
  // The node at the point x, y of the tree's client area, or none.
  virtual TreeNode NodeAt(int32_t x, int32_t y) const = 0;
  virtual TreeNode Selected() const = 0;
  virtual NodeData* Data(TreeNode node) const = 0;
  // The node's position in tree order from the first root, every node counted, from 0.
  virtual int32_t AbsoluteIndex(TreeNode node) const = 0;
  // The first node in tree order (the first root), or none when the tree is empty.
  virtual TreeNode FirstNode() const = 0;
  // A tree to build into where this one must not be touched (off the window's thread), and to
  // hand to Adopt afterwards: empty, sorting by this tree's collation, adding nodes in this
  // tree's code page. While this tree has nodes, the aside's FirstNode stands for this tree's
  // first node, to add children below and for nothing else; else it is the aside's own first
  // root. On this tree's thread.
  virtual std::unique_ptr<NodeTree> Aside() const = 0;
  // Takes every node of `aside`, which this tree's Aside made, as they were built: the children
  // of its stand-in after those of this tree's first node, its roots after this tree's roots;
  // and its code page for the nodes added next. The views learn of it in one insert per parent
  // that gained nodes. On this tree's thread.
  virtual void Adopt(NodeTree& aside) = 0;
};

// One items update of `tree` for as long as it lives: begun when made, ended also when the work
// inside fails part-way, so that the nodes added until then are drawn.
class TreeUpdate {
 public:
  explicit TreeUpdate(TreeView& tree) : tree_(tree) { tree_.BeginUpdate(); }
  ~TreeUpdate() { tree_.EndUpdate(); }
  TreeUpdate(const TreeUpdate&) = delete;
  TreeUpdate& operator=(const TreeUpdate&) = delete;

 private:
  TreeView& tree_;
};

}  // namespace ct
