#include "Main/qt_tree.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>

#include "platform/icu_collation.h"
#include "qtsupport/qt_text.h"

namespace mp3shelf {

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent), root_(new Node) {}

TreeModel::~TreeModel() = default;

TreeModel::Node* TreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex TreeModel::IndexOf(const Node* node) const {
  if (node == nullptr || node == root_.get()) return {};
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const Node* p = parent.isValid() ? NodeOf(parent) : root_.get();
  if (static_cast<size_t>(row) >= p->children.size()) return {};
  return createIndex(row, 0, p->children[row].get());
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
  const Node* n = NodeOf(child);
  return n ? IndexOf(n->parent) : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const Node* p = parent.isValid() ? NodeOf(parent) : root_.get();
  return static_cast<int>(p->children.size());
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  const Node* n = NodeOf(index);
  if (n == nullptr) return {};
  if (role == Qt::DisplayRole) return FromTagText(n->text, n->code_page);
  if (role == Qt::DecorationRole && n->image >= 0 && n->image < images_.size()) {
    return images_[n->image];
  }
  return {};
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

TreeModel::Node* TreeModel::AddChild(Node* parent, std::string_view text,
                                     std::unique_ptr<ct::NodeData> data) {
  const int row = static_cast<int>(parent->children.size());
  auto node = std::make_unique<Node>();
  node->text = texts_.Keep(text);
  node->data = std::move(data);
  node->parent = parent;
  node->code_page = code_page_;
  node->row = row;
  beginInsertRows(IndexOf(parent), row, row);
  parent->children.push_back(std::move(node));
  endInsertRows();
  return parent->children.back().get();
}

void TreeModel::SetImage(Node* node, int32_t image) {
  node->image = image;
  const QModelIndex i = IndexOf(node);
  emit dataChanged(i, i, {Qt::DecorationRole});
}

void TreeModel::SortChildren(Node* node) {
  auto& children = node->children;
  if (children.size() < 2) return;
  std::vector<std::string_view> texts;
  std::vector<ct::CodePage> pages;
  texts.reserve(children.size());
  pages.reserve(children.size());
  for (const auto& c : children) {
    texts.push_back(c->text);
    pages.push_back(c->code_page);
  }
  const std::vector<int32_t> order = platform::UserCollation().SortOrder(texts, pages);
  bool moved = false;
  for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != static_cast<int32_t>(i);
  // Children already in order: no row moves, so the views have nothing to relayout.
  if (!moved) return;

  const QModelIndex parent = IndexOf(node);
  emit layoutAboutToBeChanged({QPersistentModelIndex(parent)},
                              QAbstractItemModel::VerticalSortHint);
  std::vector<std::unique_ptr<Node>> sorted(children.size());
  for (size_t i = 0; i < order.size(); ++i) {
    sorted[i] = std::move(children[order[i]]);
    sorted[i]->row = static_cast<int32_t>(i);
  }
  children = std::move(sorted);
  // order[new row] is the old row; persistent indexes below this parent follow their node.
  std::vector<int> new_row(children.size());
  for (size_t i = 0; i < order.size(); ++i) new_row[order[i]] = static_cast<int>(i);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList moved_from, moved_to;
  for (const QModelIndex& f : from) {
    if (f.parent() != parent) continue;
    moved_from.append(f);
    moved_to.append(createIndex(new_row[f.row()], f.column(), children[new_row[f.row()]].get()));
  }
  changePersistentIndexList(moved_from, moved_to);
  emit layoutChanged({QPersistentModelIndex(parent)}, QAbstractItemModel::VerticalSortHint);
}

int32_t TreeModel::AbsoluteIndex(const Node* node) const {
  if (node == nullptr) return -1;
  // Pre-order walk with an explicit stack, every node counted whether expanded or not.
  std::vector<const Node*> stack;
  for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) {
    stack.push_back(it->get());
  }
  int32_t position = 0;
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n == node) return position;
    ++position;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  return -1;
}

QtTree::QtTree(QTreeView* view, QList<QIcon> images) : view_(view), model_(new TreeModel(view)) {
  model_->SetImages(std::move(images));
  view_->setModel(model_);
}

TreeModel::Node* QtTree::NodeOf(ct::TreeNode node) {
  return static_cast<TreeModel::Node*>(node.handle);
}

ct::TreeNode QtTree::HandleOf(TreeModel::Node* node) { return ct::TreeNode{node}; }

void QtTree::BeginUpdate() {
  if (updates_++ == 0) view_->setUpdatesEnabled(false);
}

void QtTree::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) view_->setUpdatesEnabled(true);
}

ct::TreeNode QtTree::AddRoot(std::string_view text) {
  return HandleOf(model_->AddChild(model_->root(), text, nullptr));
}

ct::TreeNode QtTree::AddChild(ct::TreeNode parent, std::string_view text,
                              std::unique_ptr<ct::NodeData> data) {
  TreeModel::Node* p = parent ? NodeOf(parent) : model_->root();
  return HandleOf(model_->AddChild(p, text, std::move(data)));
}

void QtTree::SetImage(ct::TreeNode node, int32_t image) {
  if (node) model_->SetImage(NodeOf(node), image);
}

void QtTree::SortChildren(ct::TreeNode node) {
  model_->SortChildren(node ? NodeOf(node) : model_->root());
}

ct::TreeNode QtTree::NodeAt(int32_t x, int32_t y) const {
  return HandleOf(model_->NodeOf(view_->indexAt(QPoint(x, y))));
}

ct::TreeNode QtTree::Selected() const {
  const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
  return HandleOf(selected.isEmpty() ? nullptr : model_->NodeOf(selected.first()));
}

ct::NodeData* QtTree::Data(ct::TreeNode node) const {
  return node ? NodeOf(node)->data.get() : nullptr;
}

int32_t QtTree::AbsoluteIndex(ct::TreeNode node) const {
  return model_->AbsoluteIndex(NodeOf(node));
}

ct::TreeNode QtTree::FirstNode() const {
  const auto& roots = model_->root()->children;
  return HandleOf(roots.empty() ? nullptr : roots.front().get());
}

}  // namespace mp3shelf
