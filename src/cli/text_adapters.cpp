#include "cli/text_adapters.h"

#include <algorithm>
#include <iostream>
#include <numeric>

#include "CT/catalog/tag_list.h"

namespace mp3shelf {

void TextTrackList::Clear() {
  std::vector<Row>().swap(rows_);
  std::vector<Texts>().swap(own_texts_);
  holds_.clear();
}

void TextTrackList::HoldRecords(std::shared_ptr<ct::CatalogStore> store) {
  if (std::find(holds_.begin(), holds_.end(), store) == holds_.end()) holds_.push_back(store);
}

namespace {
bool SameView(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}
}  // namespace

std::string_view TextTrackList::RecordText(const ct::TagRecord* data, int k) {
  if (data == nullptr) return {};
  switch (k) {
    case 0:
      return data->Artist;
    case 1:
      return data->Album;
    case 2:
      return data->Genre;
    default:
      return data->Path;
  }
}

TextTrackList::Texts& TextTrackList::OwnTexts(Row& row) {
  if (row.own_texts < 0) {
    Texts texts;
    if (row.data != nullptr) texts.caption = row.data->Title;
    for (int k = 0; k < row.sub_count; ++k) texts.sub_items[k] = RecordText(row.data, k);
    row.own_texts = static_cast<int32_t>(own_texts_.size());
    own_texts_.push_back(std::move(texts));
  }
  return own_texts_[row.own_texts];
}

int32_t TextTrackList::AddRow(std::string_view caption, ct::TagRecord* data) {
  Row row;
  row.data = data;
  if (data == nullptr || !SameView(caption, data->Title)) OwnTexts(row).caption = caption;
  rows_.push_back(row);
  return static_cast<int32_t>(rows_.size() - 1);
}

void TextTrackList::AddSubItem(int32_t row, std::string_view text) {
  Row& r = rows_[row];
  if (r.sub_count >= kSubItems) return;
  const int k = r.sub_count++;
  if (r.own_texts >= 0 || !SameView(text, RecordText(r.data, k))) OwnTexts(r).sub_items[k] = text;
}

std::string_view TextTrackList::Caption(int32_t row) const {
  const Row& r = rows_[row];
  if (r.own_texts >= 0) return own_texts_[r.own_texts].caption;
  return r.data != nullptr ? r.data->Title : std::string_view();
}

int32_t TextTrackList::SelectedCount() const {
  return static_cast<int32_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; }));
}

std::string_view TextTrackList::SubItem(int32_t row, int32_t k) const {
  const Row& r = rows_[row];
  if (k < 0 || k >= r.sub_count) return "";
  return r.own_texts >= 0 ? std::string_view(own_texts_[r.own_texts].sub_items[k])
                          : RecordText(r.data, k);
}

int32_t TextTrackList::FirstSelected() const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].selected) return static_cast<int32_t>(i);
  }
  return -1;
}

void TextTrackList::SortRows(const std::function<int32_t(int32_t, int32_t)>& compare) {
  std::vector<int32_t> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return compare(a, b) < 0; });
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  for (int32_t i : order) sorted.push_back(rows_[i]);
  rows_ = std::move(sorted);
}

void TextTrackList::SelectAll() {
  for (auto& r : rows_) r.selected = true;
}

struct TextTree::Node {
  std::string text;
  std::unique_ptr<ct::NodeData> data;
  int32_t image = -1;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
};

namespace {
TextTree::Node* N(ct::TreeNode node) { return static_cast<TextTree::Node*>(node.handle); }
ct::TreeNode H(TextTree::Node* node) { return ct::TreeNode{node}; }
}  // namespace

TextTree::TextTree(Compare compare) : compare_(std::move(compare)), root_(new Node) {}
TextTree::TextTree(Order order) : order_(std::move(order)), root_(new Node) {}
TextTree::~TextTree() = default;

ct::TreeNode TextTree::AddRoot(std::string_view text) {
  return AddChild(H(root_.get()), text, nullptr);
}

ct::TreeNode TextTree::AddChild(ct::TreeNode parent, std::string_view text,
                                std::unique_ptr<ct::NodeData> data) {
  Node* p = N(parent);
  auto node = std::make_unique<Node>();
  node->text = std::string(text);
  node->data = std::move(data);
  node->parent = p;
  p->children.push_back(std::move(node));
  return H(p->children.back().get());
}

void TextTree::SetImage(ct::TreeNode node, int32_t image) { N(node)->image = image; }

void TextTree::SortChildren(ct::TreeNode node) {
  auto& c = N(node)->children;
  if (order_) {
    std::vector<std::string_view> texts;
    texts.reserve(c.size());
    for (const auto& child : c) texts.push_back(child->text);
    const std::vector<int32_t> order = order_(texts);
    std::vector<std::unique_ptr<Node>> sorted(c.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = std::move(c[order[i]]);
    c = std::move(sorted);
    return;
  }
  std::stable_sort(c.begin(), c.end(),
                   [this](const auto& a, const auto& b) { return compare_(a->text, b->text) < 0; });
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

ct::TreeNode TextTree::FirstNode() const {
  return root_->children.empty() ? ct::TreeNode{} : H(root_->children.front().get());
}

std::vector<ct::TreeNode> TextTree::Roots() const { return Children(H(root_.get())); }

std::vector<ct::TreeNode> TextTree::Children(ct::TreeNode node) const {
  std::vector<ct::TreeNode> out;
  for (const auto& c : N(node)->children) out.push_back(H(c.get()));
  return out;
}

std::string TextTree::Text(ct::TreeNode node) const { return N(node)->text; }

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
  // Iterative pre-order, so that a deep tree cannot exhaust the stack.
  std::vector<std::pair<Node*, int>> stack;
  for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) {
    stack.emplace_back(it->get(), 0);
  }
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    visit(H(node), depth);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      stack.emplace_back(it->get(), depth + 1);
    }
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

void PresetDialogs::ShowMessage(std::string_view text) { std::cerr << text << '\n'; }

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
        out += c;
    }
  }
  return out;
}

}  // namespace mp3shelf
