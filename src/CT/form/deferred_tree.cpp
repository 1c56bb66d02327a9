#include "CT/form/deferred_tree.h"

#include <exception>

namespace ct {

DeferredTree::DeferredTree(const TreeView& real) {
  if (const TreeNode first = real.FirstNode()) {
    real_first_ = Make();
    real_first_->real = first;
  }
}

DeferredTree::Node* DeferredTree::Make() { return &nodes_.emplace_back(); }

DeferredTree::Step& DeferredTree::Record(Kind kind, Node* node) {
  Step& step = steps_.emplace_back();
  step.kind = kind;
  step.node = node;
  return step;
}

void DeferredTree::BeginUpdate() { Record(Kind::kBegin, nullptr); }

void DeferredTree::EndUpdate() { Record(Kind::kEnd, nullptr); }

TreeNode DeferredTree::AddRoot(std::string_view text) {
  Node* node = Make();
  if (first_root_ == nullptr) first_root_ = node;
  Record(Kind::kRoot, node).text = text;
  return Handle(node);
}

TreeNode DeferredTree::AddChild(TreeNode parent, std::string_view text,
                                std::unique_ptr<NodeData> data) {
  Node* node = Make();
  if (!parent && first_root_ == nullptr) first_root_ = node;
  Step& step = Record(Kind::kChild, node);
  step.parent = Own(parent);
  step.text = text;
  step.data = std::move(data);
  return Handle(node);
}

void DeferredTree::SetImage(TreeNode node, int32_t image) {
  if (!node) return;
  Record(Kind::kImage, Own(node)).image = image;
}

void DeferredTree::SortChildren(TreeNode node) { Record(Kind::kSort, Own(node)); }

TreeNode DeferredTree::FirstNode() const {
  return Handle(real_first_ != nullptr ? real_first_ : first_root_);
}

void DeferredTree::Replay(TreeView& real) {
  auto real_of = [](const Node* node) { return node != nullptr ? node->real : TreeNode{}; };
  for (Step& step : steps_) {
    switch (step.kind) {
      case Kind::kBegin:
        real.BeginUpdate();
        break;
      case Kind::kEnd:
        real.EndUpdate();
        break;
      case Kind::kRoot:
        step.node->real = real.AddRoot(step.text);
        break;
      case Kind::kChild:
        step.node->real = real.AddChild(real_of(step.parent), step.text, std::move(step.data));
        break;
      case Kind::kImage:
        real.SetImage(step.node->real, step.image);
        break;
      case Kind::kSort:
        real.SortChildren(real_of(step.node));
        break;
    }
  }
  steps_.clear();
}

void BuildTreeAside(FormPorts& ports, const std::function<void(TreeView&)>& build) {
  DeferredTree aside(ports.tree);
  std::exception_ptr failure;
  ports.work.Run(
      [&] {
        try {
          build(aside);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      nullptr);
  aside.Replay(ports.tree);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ct
