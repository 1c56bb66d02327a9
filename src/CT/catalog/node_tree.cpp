/*
 * Builds and walks a tree whose nodes live in fixed-size blocks, with child vectors that hold
 * plain pointers into them. Adding a node takes the next slot, keeps its text in the arena and
 * appends it to its parent; sorting happens only on request, through the collation. A second tree
 * can be filled separately and then adopted: its nodes are relinked where they lie, and its blocks
 * and texts change owner. Each node's `row` must match its place among its siblings, so appending,
 * reordering and adopting all rewrite it.
 */
#include "CT/catalog/node_tree.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <numeric>

namespace ct {

namespace {

class ByteCollation : public Collation {
 public:
  std::vector<int32_t> SortOrder(const std::vector<std::string_view>& texts,
                                 const std::vector<CodePage>&) const override {
    std::vector<int32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    // Equal texts keep the order they were added in; bytes compare as unsigned, so those from 0x80
    // up sort after ASCII.
    std::stable_sort(order.begin(), order.end(),
                     [&texts](int32_t a, int32_t b) { return texts[a] < texts[b]; });
    return order;
  }
};

// Visits the nodes below `root` in tree order, each with its depth (0 for a child of `root`),
// until `visit` returns true. The walk keeps its place on each level in a vector of its own
// instead of on the call stack, so that a deep tree cannot exhaust that, and reads each level's
// children one after another.
template <typename Visit>
void InTreeOrder(const NodeTree::Node& root, const Visit& visit) {
  // These point straight into a node's `children` array, so `visit` must not add to or reorder a
  // list that is being walked.
  struct Level {
    NodeTree::Node* const* at;
    NodeTree::Node* const* end;
  };
  std::vector<Level> levels;
  if (!root.children.empty()) {
    levels.push_back({root.children.data(), root.children.data() + root.children.size()});
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.at == level.end) {
      levels.pop_back();
      continue;
    }
    // The place moves on before the push below, which may reallocate `levels` and leave `level`
    // dangling.
    const NodeTree::Node* n = *level.at++;
    // The number of open levels gives the depth: for roots A and C with B below A, the visits are
    // A at 0, B at 1, C at 0.
    if (visit(n, static_cast<int>(levels.size()) - 1)) return;
    if (!n->children.empty()) {
      levels.push_back({n->children.data(), n->children.data() + n->children.size()});
    }
  }
}

}  // namespace

const Collation& ByteOrder() {
  static const ByteCollation order;
  return order;
}

NodeTree::NodeTree(const Collation& collation) : collation_(collation) {}

NodeTree::~NodeTree() = default;

NodeTree::Node* NodeTree::NewNode() {
  if (nodes_left_ == 0) {
    // When `blocks_` grows, only the owning pointers move, so the nodes made earlier keep their
    // addresses.
    blocks_.push_back(std::make_unique<Node[]>(kNodesPerBlock));
    next_node_ = blocks_.back().get();
    nodes_left_ = kNodesPerBlock;
  }
  --nodes_left_;
  ++node_count_;
  return next_node_++;
}

TreeNode NodeTree::AddChild(TreeNode parent, std::string_view text,
                            std::unique_ptr<NodeData> data) {
  Node* p = Parent(parent);
  Node* node = NewNode();
  node->text = texts_.Keep(text);
  node->data = std::move(data);
  node->parent = p;
  // Taken before the push, so the count of children so far is the new node's row.
  node->row = static_cast<int32_t>(p->children.size());
  node->code_page = code_page_;
  p->children.push_back(node);
  return HandleOf(node);
}

void NodeTree::SetImage(TreeNode node, int32_t image) {
  if (node) NodeOf(node)->image = image;
}

std::vector<int32_t> NodeTree::ChildOrder(const Node* node) const {
  const std::vector<Node*>& children = node->children;
  std::vector<std::string_view> texts;
  std::vector<CodePage> pages;
  texts.reserve(children.size());
  pages.reserve(children.size());
  // Both vectors follow the children's rows, so a position in the collation's answer is a present
  // row.
  for (const Node* c : children) {
    texts.push_back(c->text);
    pages.push_back(c->code_page);
  }
  return collation_.SortOrder(texts, pages);
}

void NodeTree::Reorder(Node* node, const std::vector<int32_t>& order) {
  std::vector<Node*>& children = node->children;
  assert(order.size() == children.size());
  std::vector<Node*> sorted(children.size());
  // With children a, b, c and order {2, 0, 1}, the result is c, a, b with rows 0, 1, 2.
  for (size_t i = 0; i < order.size(); ++i) {
    sorted[i] = children[order[i]];
    sorted[i]->row = static_cast<int32_t>(i);
  }
  children = std::move(sorted);
}

void NodeTree::SortChildren(TreeNode node) {
  Node* p = Parent(node);
  if (p->children.size() < 2) return;
  Reorder(p, ChildOrder(p));
}

NodeData* NodeTree::Data(TreeNode node) const { return node ? NodeOf(node)->data.get() : nullptr; }

// Counts nodes in tree order until it meets this one, so the cost grows with the node's position;
// a node that is not below this tree's root gives -1.
int32_t NodeTree::AbsoluteIndex(TreeNode node) const {
  if (!node) return -1;
  int32_t index = -1, found = -1;
  InTreeOrder(root_, [&](const Node* n, int) {
    ++index;
    if (n != NodeOf(node)) return false;
    found = index;
    return true;
  });
  return found;
}

TreeNode NodeTree::FirstNode() const {
  if (stand_in_ != nullptr) return HandleOf(stand_in_.get());
  return HandleOf(root_.children.empty() ? nullptr : root_.children.front());
}

std::unique_ptr<NodeTree> NodeTree::Aside() const {
  auto aside = std::make_unique<NodeTree>(collation_);
  aside->code_page_ = code_page_;
  if (!root_.children.empty()) {
    aside->stand_in_ = std::make_unique<Node>();
    aside->stands_for_ = root_.children.front();
  }
  return aside;
}

// Leaves `aside` without nodes below its root; handles to the moved nodes stay valid, as their
// addresses do not change.
void NodeTree::Adopt(NodeTree& aside, const std::function<void(const Graft&)>& inserting,
                     const std::function<void()>& inserted) {
  assert(&aside.collation_ == &collation_);
  // The first root must still be the one seen by Aside: sorting another root to the front in
  // between trips this.
  assert(aside.stands_for_ == nullptr ||
         (!root_.children.empty() && aside.stands_for_ == root_.children.front()));
  auto graft = [&](Node* from, Node* to) {
    if (from->children.empty()) return;
    // Read before anything moves: grafting 2 nodes below a parent that has 3 gives first row 3 and
    // count 2, and the nodes get rows 3 and 4.
    const Graft g{to, static_cast<int32_t>(to->children.size()),
                  static_cast<int32_t>(from->children.size())};
    if (inserting) inserting(g);
    for (Node* child : from->children) {
      child->parent = to;
      child->row = static_cast<int32_t>(to->children.size());
      to->children.push_back(child);
    }
    // Drops only the pointers; the nodes belong to the blocks, which are handed over below.
    from->children.clear();
    if (inserted) inserted();
  };
  if (aside.stand_in_ != nullptr) graft(aside.stand_in_.get(), aside.stands_for_);
  graft(&aside.root_, &root_);
  // The nodes and their texts stay where they are; only their owner changes.
  blocks_.insert(blocks_.end(), std::make_move_iterator(aside.blocks_.begin()),
                 std::make_move_iterator(aside.blocks_.end()));
  aside.blocks_.clear();
  // The aside's last block now belongs to this tree, so its next node must start a new block; this
  // tree goes on filling its own.
  aside.next_node_ = nullptr;
  aside.nodes_left_ = 0;
  node_count_ += aside.node_count_;
  aside.node_count_ = 0;
  texts_.TakeOver(aside.texts_);
  code_page_ = aside.code_page_;
}

std::vector<TreeNode> NodeTree::Children(TreeNode node) const {
  std::vector<TreeNode> out;
  for (Node* c : Parent(node)->children) out.push_back(HandleOf(c));
  return out;
}

TreeNode NodeTree::NodeAtIndex(int32_t absolute) const {
  if (absolute < 0) return {};
  const Node* found = nullptr;
  int32_t index = -1;
  InTreeOrder(root_, [&](const Node* n, int) {
    if (++index != absolute) return false;
    found = n;
    return true;
  });
  return HandleOf(const_cast<Node*>(found));
}

// The visitor's false keeps the walk going to the last node.
void NodeTree::Walk(const std::function<void(TreeNode, int)>& visit) const {
  InTreeOrder(root_, [&visit](const Node* n, int depth) {
    visit(HandleOf(const_cast<Node*>(n)), depth);
    return false;
  });
}

}  // namespace ct
