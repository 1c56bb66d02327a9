/*
 * Builds a field tree without a window, so that a harness can walk the result. One vector owns the
 * nodes, and a node's raw address serves as its handle, so handles stay usable only as long as the
 * tree lives.
 */
#pragma once

// A tree view held in memory, for the targets that load field trees: nodes are only added, as in
// the window's tree, and each keeps its text and data.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/tree_view.h"

namespace fuzz {

class MemoryTree : public ct::TreeView {
 public:
  struct Node {
    std::string text;
    std::unique_ptr<ct::NodeData> data;
    std::vector<Node*> children;  // not owned: nodes_ owns every node
  };

  // Begin and end calls cancel out, so updates() is 0 after balanced pairs, nested or not.
  void BeginUpdate() override { ++updates_; }
  void EndUpdate() override { --updates_; }
  void SetCodePage(ct::CodePage) override {}
  ct::TreeNode AddRoot(std::string_view text) override {
    Node* node = Make(text, nullptr);
    roots_.push_back(node);
    return {node};
  }
  ct::TreeNode AddChild(ct::TreeNode parent, std::string_view text,
                        std::unique_ptr<ct::NodeData> data) override {
    Node* node = Make(text, std::move(data));
    // The parent must be a handle from this tree, since At() casts it without a check.
    At(parent)->children.push_back(node);
    return {node};
  }
  void SetImage(ct::TreeNode, int32_t) override {}
  void SortChildren(ct::TreeNode node) override {
    auto& c = At(node)->children;
    // Sorts direct children only, by bytes, so "B" precedes "a"; equal texts keep their order of
    // adding. Only pointers move, so handles stay valid.
    std::stable_sort(c.begin(), c.end(), [](Node* a, Node* b) { return a->text < b->text; });
  }
  ct::TreeNode NodeAt(int32_t, int32_t) const override { return {}; }
  ct::TreeNode Selected() const override { return {}; }
  // Null for a root, which AddRoot makes without data.
  ct::NodeData* Data(ct::TreeNode node) const override { return At(node)->data.get(); }
  int32_t AbsoluteIndex(ct::TreeNode) const override { return 0; }
  ct::TreeNode FirstNode() const override {
    return roots_.empty() ? ct::TreeNode{} : ct::TreeNode{roots_.front()};
  }

  static Node* At(ct::TreeNode node) { return static_cast<Node*>(node.handle); }
  size_t node_count() const { return nodes_.size(); }
  int updates() const { return updates_; }

 private:
  Node* Make(std::string_view text, std::unique_ptr<ct::NodeData> data) {
    // Each node has its own allocation, so growth of the vector leaves its address unchanged.
    nodes_.push_back(std::make_unique<Node>());
    nodes_.back()->text = std::string(text);
    nodes_.back()->data = std::move(data);
    return nodes_.back().get();
  }

  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Node*> roots_;  // not owned
  int updates_ = 0;
};

}  // namespace fuzz
