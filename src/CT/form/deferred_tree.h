#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/ports.h"
#include "CT/iface/tree_view.h"

namespace ct {

// A tree that only records what is done to it, so that a builder can run where the real tree
// must not be touched (off the window's thread); Replay then does it all, in the same order, to
// the real tree. Nodes it hands out are its own until replayed. Of the reading operations only
// FirstNode answers: the real tree's first node, taken when the recording began (or the first
// root recorded when the real tree had none); the others see no node.
class DeferredTree : public TreeView {
 public:
  // Made on the real tree's own thread.
  explicit DeferredTree(const TreeView& real);

  void BeginUpdate() override;
  void EndUpdate() override;
  void SetCodePage(CodePage page) override;
  TreeNode AddRoot(std::string_view text) override;
  TreeNode AddChild(TreeNode parent, std::string_view text,
                    std::unique_ptr<NodeData> data) override;
  void SetImage(TreeNode node, int32_t image) override;
  void SortChildren(TreeNode node) override;
  TreeNode NodeAt(int32_t, int32_t) const override { return {}; }
  TreeNode Selected() const override { return {}; }
  NodeData* Data(TreeNode) const override { return nullptr; }
  int32_t AbsoluteIndex(TreeNode) const override { return -1; }
  TreeNode FirstNode() const override;

  // Does to `real` everything recorded since the last replay, in order, handing it the nodes'
  // data. On the real tree's thread.
  void Replay(TreeView& real);

 private:
  struct Node {
    TreeNode real;  // the real tree's node, once made there
  };
  enum class Kind { kBegin, kEnd, kCodePage, kRoot, kChild, kImage, kSort };
  struct Step {
    Kind kind = Kind::kBegin;
    CodePage page = CodePage::kCp1251;  // for kCodePage
    int32_t image = 0;
    Node* node = nullptr;    // the node made, pictured or sorted (null: the roots are sorted)
    Node* parent = nullptr;  // for kChild; null adds a root
    std::string_view text;   // kept in texts_
    std::unique_ptr<NodeData> data;
  };
  static Node* Own(TreeNode node) { return static_cast<Node*>(node.handle); }
  static TreeNode Handle(Node* node) { return TreeNode{node}; }
  Node* Make();
  Step& Record(Kind kind, Node* node);
  std::string_view Keep(std::string_view text);

  std::deque<Node> nodes_;  // a deque: the handles given out stay valid as it grows
  Node* real_first_ = nullptr;
  Node* first_root_ = nullptr;
  // Deques, so that a long recording never holds two copies of itself while it grows.
  std::deque<Step> steps_;
  // The recorded texts, one after another in blocks that never move.
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  char* text_at_ = nullptr;
  size_t text_left_ = 0;
};

// Runs `build` through ports.work against a DeferredTree of ports.tree, then replays onto
// ports.tree what it recorded: all of it, also when `build` failed part way, whose error is then
// thrown. So the tree grows exactly as if `build` had been given ports.tree itself, which is
// what happens where ports.work runs in place: nothing is recorded there.
void BuildTreeAside(FormPorts& ports, const std::function<void(TreeView&)>& build);

}  // namespace ct
