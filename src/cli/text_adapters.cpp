#include "cli/text_adapters.h"

#include <algorithm>
#include <iostream>
#include <numeric>

#include "CT/catalog/tag_list.h"

namespace mp3shelf {

// Children are chained from first to last, so that a node holds no list of its own.
struct TextTree::Node {
  std::string_view text;  // kept in the tree's texts_
  std::unique_ptr<ct::NodeData> data;
  Node* parent = nullptr;  // not owned, as none of these
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* next = nullptr;  // the next sibling
  int32_t image = -1;
  ct::CodePage code_page = ct::CodePage::kCp1251;
};

namespace {
TextTree::Node* N(ct::TreeNode node) { return static_cast<TextTree::Node*>(node.handle); }
ct::TreeNode H(TextTree::Node* node) { return ct::TreeNode{node}; }
}  // namespace

TextTree::TextTree(Compare compare) : compare_(std::move(compare)), root_(nodes_.NewNode()) {}
TextTree::TextTree(Order order) : order_(std::move(order)), root_(nodes_.NewNode()) {}
TextTree::~TextTree() = default;

ct::TreeNode TextTree::AddRoot(std::string_view text) { return AddChild(H(root_), text, nullptr); }

ct::TreeNode TextTree::AddChild(ct::TreeNode parent, std::string_view text,
                                std::unique_ptr<ct::NodeData> data) {
  Node* p = N(parent);
  Node* node = nodes_.NewNode();
  node->text = texts_.Keep(text);
  node->data = std::move(data);
  node->parent = p;
  node->code_page = code_page_;
  if (p->last_child != nullptr) {
    p->last_child->next = node;
  } else {
    p->first_child = node;
  }
  p->last_child = node;
  return H(node);
}

void TextTree::SetImage(ct::TreeNode node, int32_t image) { N(node)->image = image; }

void TextTree::SortChildren(ct::TreeNode node) {
  Node* p = N(node);
  std::vector<Node*> c;
  for (Node* child = p->first_child; child != nullptr; child = child->next) c.push_back(child);
  if (c.size() < 2) return;
  if (order_) {
    std::vector<std::string_view> texts;
    std::vector<ct::CodePage> pages;
    texts.reserve(c.size());
    pages.reserve(c.size());
    for (const Node* child : c) {
      texts.push_back(child->text);
      pages.push_back(child->code_page);
    }
    const std::vector<int32_t> order = order_(texts, pages);
    std::vector<Node*> sorted(c.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = c[order[i]];
    c = std::move(sorted);
  } else {
    std::stable_sort(c.begin(), c.end(), [this](const Node* a, const Node* b) {
      return compare_(a->text, b->text) < 0;
    });
  }
  p->first_child = c.front();
  p->last_child = c.back();
  for (size_t i = 0; i + 1 < c.size(); ++i) c[i]->next = c[i + 1];
  c.back()->next = nullptr;
}

ct::TreeNode TextTree::NodeAt(int32_t, int32_t) const { return NodeAtIndex(node_at_point); }

ct::NodeData* TextTree::Data(ct::TreeNode node) const { return N(node)->data.get(); }

int32_t TextTree::AbsoluteIndex(ct::TreeNode node) const {
  int32_t index = -1, found = -1;
  Walk([&](ct::TreeNode n, int) {
    ++index;
    if (n == node && found < 0) found = index;
  });
  return found;
}

ct::TreeNode TextTree::FirstNode() const { return H(root_->first_child); }

std::vector<ct::TreeNode> TextTree::Roots() const { return Children(H(root_)); }

std::vector<ct::TreeNode> TextTree::Children(ct::TreeNode node) const {
  std::vector<ct::TreeNode> out;
  for (Node* c = N(node)->first_child; c != nullptr; c = c->next) out.push_back(H(c));
  return out;
}

std::string TextTree::Text(ct::TreeNode node) const { return std::string(N(node)->text); }

ct::CodePage TextTree::CodePageOf(ct::TreeNode node) const { return N(node)->code_page; }

int32_t TextTree::Image(ct::TreeNode node) const { return N(node)->image; }

ct::TreeNode TextTree::NodeAtIndex(int32_t absolute) const {
  ct::TreeNode found;
  int32_t index = -1;
  if (absolute < 0) return found;
  Walk([&](ct::TreeNode n, int) {
    if (++index == absolute) found = n;
  });
  return found;
}

void TextTree::Walk(const std::function<void(ct::TreeNode, int)>& visit) const {
  // Pre-order along the links, down to the first child, on to the next sibling, back up to the
  // parent's: no stack, so that a deep tree cannot exhaust one.
  Node* n = root_->first_child;
  int depth = 0;
  while (n != nullptr) {
    visit(H(n), depth);
    if (n->first_child != nullptr) {
      n = n->first_child;
      ++depth;
      continue;
    }
    while (n != nullptr && n->next == nullptr) {
      n = n->parent;
      --depth;
      if (n == root_) n = nullptr;
    }
    if (n != nullptr) n = n->next;
  }
}

bool PresetDialogs::OpenFile(std::string_view, std::string& name) {
  if (open_name.empty()) return false;
  name = open_name;
  confirmed_open_ = open_name;
  return true;
}

bool PresetDialogs::SaveFile(std::string_view, std::string& name) {
  if (save_name.empty()) return false;
  name = save_name;
  return true;
}

std::string PresetDialogs::PickFolder(std::string_view, uint32_t) { return folder; }

void PresetDialogs::ShowMessage(std::string_view text) { std::cerr << Escape(text) << '\n'; }

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Every other control byte too, so that no tag or file name can drive the terminal.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace mp3shelf
