// A browse tree held in memory that sorts by byte order: enough for the tree builders, without
// the window's views.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/tree_view.h"

namespace bench {

// Nodes are owned by one flat list, child lists hold plain pointers into it, and a handle is a
// node's address, cast back on use. Handles must therefore come from this same tree and die with
// it.
class MemoryTree : public ct::TreeView {
 public:
  struct Node {
    std::string text;
    std::unique_ptr<ct::NodeData> data;
    std::vector<Node*> children;
  };

  void BeginUpdate() override {}
  void EndUpdate() override {}
  ct::TreeNode AddRoot(std::string_view text) override { return Add(&top_, text, nullptr); }
  ct::TreeNode AddChild(ct::TreeNode parent, std::string_view text,
                        std::unique_ptr<ct::NodeData> data) override {
    return Add(static_cast<Node*>(parent.handle), text, std::move(data));
  }
  void SetImage(ct::TreeNode, int32_t) override {}
  void SortChildren(ct::TreeNode node) override {
    auto& c = static_cast<Node*>(node.handle)->children;
    // Only direct children are sorted, and equal texts keep their insertion order. Bytes compare
    // as unsigned: "Z" (0x5A) precedes "a" (0x61), and 0xC0 follows both.
    std::stable_sort(c.begin(), c.end(), [](Node* a, Node* b) { return a->text < b->text; });
  }
  ct::TreeNode NodeAt(int32_t, int32_t) const override { return {}; }
  ct::TreeNode Selected() const override { return {}; }
  ct::NodeData* Data(ct::TreeNode node) const override {
    // The tree keeps ownership; the result is null for a root, which AddRoot stores without data.
    return static_cast<Node*>(node.handle)->data.get();
  }
  int32_t AbsoluteIndex(ct::TreeNode) const override { return -1; }
  ct::TreeNode FirstNode() const override { return {}; }
  size_t size() const { return nodes_.size(); }

 private:
  ct::TreeNode Add(Node* parent, std::string_view text, std::unique_ptr<ct::NodeData> data) {
    nodes_.push_back(std::make_unique<Node>());
    Node* n = nodes_.back().get();
    n->text = std::string(text);
    n->data = std::move(data);
    parent->children.push_back(n);
    return ct::TreeNode{n};
  }
  // Parent of the roots, held outside nodes_, so size() doesn't count it.
  Node top_;
  // Separate allocations keep node addresses, and so handles, valid when this vector grows.
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace bench
