/*
 * Records tree operations as a list of steps and later performs them on a real tree. A handle
 * given out while recording points to a Node, whose `real` is filled in when its creating step is
 * replayed; later steps find the real parent or target through it. BuildTreeAside ties this
 * together: the builder records inside the work, and the replay follows once Run has returned.
 */
#include "CT/form/deferred_tree.h"

#include <cstring>
#include <exception>

namespace ct {

DeferredTree::DeferredTree(const TreeView& real) {
  if (const TreeNode first = real.FirstNode()) {
    // This node has its real counterpart from the start, so steps that name it replay onto the
    // existing node.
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

std::string_view DeferredTree::Keep(std::string_view text) {
  constexpr size_t kBlock = 64 * 1024;
  if (text.empty()) return {};
  // A text that does not fit starts a new block and the rest of the old one goes unused. With 10
  // bytes left, a 30-byte text opens a block of 65536 and leaves 65506; a 70000-byte text gets a
  // block of exactly its size.
  if (text.size() > text_left_) {
    const size_t size = text.size() > kBlock ? text.size() : kBlock;
    text_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    text_at_ = text_blocks_.back().get();
    text_left_ = size;
  }
  char* at = text_at_;
  std::memcpy(at, text.data(), text.size());
  text_at_ += text.size();
  text_left_ -= text.size();
  return {at, text.size()};
}

void DeferredTree::BeginUpdate() { Record(Kind::kBegin, nullptr); }

void DeferredTree::EndUpdate() { Record(Kind::kEnd, nullptr); }

void DeferredTree::SetCodePage(CodePage page) { Record(Kind::kCodePage, nullptr).page = page; }

TreeNode DeferredTree::AddRoot(std::string_view text) {
  Node* node = Make();
  if (first_root_ == nullptr) first_root_ = node;
  Record(Kind::kRoot, node).text = Keep(text);
  return Handle(node);
}

TreeNode DeferredTree::AddChild(TreeNode parent, std::string_view text,
                                std::unique_ptr<NodeData> data) {
  Node* node = Make();
  // A child without a parent is a root too, so it can become the one FirstNode answers with.
  if (!parent && first_root_ == nullptr) first_root_ = node;
  Step& step = Record(Kind::kChild, node);
  step.parent = Own(parent);
  step.text = Keep(text);
  step.data = std::move(data);
  return Handle(node);
}

void DeferredTree::SetImage(TreeNode node, int32_t image) {
  // An empty node is dropped here, whereas SortChildren records it, because there it stands for
  // the roots.
  if (!node) return;
  Record(Kind::kImage, Own(node)).image = image;
}

void DeferredTree::SortChildren(TreeNode node) { Record(Kind::kSort, Own(node)); }

TreeNode DeferredTree::FirstNode() const {
  return Handle(real_first_ != nullptr ? real_first_ : first_root_);
}

void DeferredTree::Replay(TreeView& real) {
  // A parent's handle exists only after its own step was recorded, so replaying in order has set
  // `real` before a child needs it.
  auto real_of = [](const Node* node) { return node != nullptr ? node->real : TreeNode{}; };
  for (Step& step : steps_) {
    switch (step.kind) {
      case Kind::kBegin:
        real.BeginUpdate();
        break;
      case Kind::kEnd:
        real.EndUpdate();
        break;
      case Kind::kCodePage:
        real.SetCodePage(step.page);
        break;
      case Kind::kRoot:
        step.node->real = real.AddRoot(step.text);
        break;
      case Kind::kChild:
        // The data moves out of the step, so a step can be replayed only once.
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
  // The steps go before the blocks their texts view. nodes_ is kept, so handles already given out
  // still lead to their real nodes in a further recording.
  steps_.clear();
  text_blocks_.clear();
  text_at_ = nullptr;
  text_left_ = 0;
}

void BuildTreeAside(FormPorts& ports, const std::function<void(TreeView&)>& build) {
  if (ports.work.InPlace()) {
    ports.work.Run([&] { build(ports.tree); }, nullptr);
    return;
  }
  DeferredTree aside(ports.tree);
  std::exception_ptr failure;
  ports.work.Run(
      [&] {
        // Caught here so that the steps recorded before the failure still reach the real tree; the
        // error is thrown again after the replay.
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
