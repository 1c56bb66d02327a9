/*
 * Shows the browse tree in a Qt view and carries out the program's tree operations on it. A model
 * index carries its node's pointer, so index and node turn into each other without a search, and
 * the root stands behind the invalid index. QtTree receives node handles, turns them into nodes
 * and passes the work to TreeModel, which surrounds inserts and sorts with the signals Qt needs to
 * keep views and selections right. Both work on the one ct::NodeTree inside the model.
 */
#include "Main/qt_tree.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>

#include "qtsupport/qt_text.h"

namespace mp3shelf {

TreeModel::TreeModel(const ct::Collation& collation, QObject* parent)
    : QAbstractItemModel(parent), nodes_(collation) {}

TreeModel::~TreeModel() = default;

TreeModel::Node* TreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex TreeModel::IndexOf(const Node* node) const {
  // The views know the root only as the invalid index, so parent() of a top-level node comes out
  // invalid, as Qt expects.
  if (node == nullptr || node == nodes_.root()) return {};
  // Qt compares indexes by row, column and pointer, so node->row must match the node's place among
  // its siblings; otherwise this index would differ from the one index() makes for the same node.
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const Node* p = parent.isValid() ? NodeOf(parent) : nodes_.root();
  if (static_cast<size_t>(row) >= p->children.size()) return {};
  return createIndex(row, 0, p->children[row]);
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
  const Node* n = NodeOf(child);
  return n ? IndexOf(n->parent) : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const Node* p = parent.isValid() ? NodeOf(parent) : nodes_.root();
  return static_cast<int>(p->children.size());
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  const Node* n = NodeOf(index);
  if (n == nullptr) return {};
  if (role == Qt::DisplayRole) return FromTagText(n->text, n->code_page);
  // A node shows picture 0 until it is given one.
  const int32_t image = std::max(n->image, 0);
  // A number past the end of the list gives no picture.
  if (role == Qt::DecorationRole && image < images_.size()) return images_[image];
  return {};
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

TreeModel::Node* TreeModel::AddChild(Node* parent, std::string_view text,
                                     std::unique_ptr<ct::NodeData> data) {
  const int row = static_cast<int>(parent->children.size());
  // Must come before the node is added, with the row it will get: under a parent with three
  // children, first and last are both 3.
  beginInsertRows(IndexOf(parent), row, row);
  const ct::TreeNode node = nodes_.AddChild(ct::NodeTree::HandleOf(parent), text, std::move(data));
  endInsertRows();
  return ct::NodeTree::NodeOf(node);
}

void TreeModel::SetImage(Node* node, int32_t image) {
  node->image = image;
  const QModelIndex i = IndexOf(node);
  emit dataChanged(i, i, {Qt::DecorationRole});
}

void TreeModel::SortChildren(Node* node) {
  auto& children = node->children;
  if (children.size() < 2) return;
  const std::vector<int32_t> order = nodes_.ChildOrder(node);
  bool moved = false;
  for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != static_cast<int32_t>(i);
  // Children already in order: no row moves, so the views have nothing to relayout.
  if (!moved) return;

  const QModelIndex parent = IndexOf(node);
  // Sent before the nodes move, because views and selections answer it by saving their places as
  // persistent indexes, which persistentIndexList() below then includes.
  emit layoutAboutToBeChanged({QPersistentModelIndex(parent)},
                              QAbstractItemModel::VerticalSortHint);
  nodes_.Reorder(node, order);
  // order[new row] is the old row; persistent indexes below this parent follow their node.
  std::vector<int> new_row(children.size());
  // Inverts the order: {2, 0, 1} gives new_row {1, 2, 0}, so the node that was at row 0 is now at
  // row 1.
  for (size_t i = 0; i < order.size(); ++i) new_row[order[i]] = static_cast<int>(i);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList moved_from, moved_to;
  for (const QModelIndex& f : from) {
    // Indexes deeper down stay valid, since neither their node nor their row under its own parent
    // changes.
    if (f.parent() != parent) continue;
    moved_from.append(f);
    moved_to.append(createIndex(new_row[f.row()], f.column(), children[new_row[f.row()]]));
  }
  changePersistentIndexList(moved_from, moved_to);
  emit layoutChanged({QPersistentModelIndex(parent)}, QAbstractItemModel::VerticalSortHint);
}

void TreeModel::Adopt(ct::NodeTree& aside) {
  nodes_.Adopt(
      aside,
      [this](const ct::NodeTree::Graft& g) {
        // Qt's last row is inclusive: first_row 4 with count 3 announces rows 4 to 6.
        beginInsertRows(IndexOf(g.parent), g.first_row, g.first_row + g.count - 1);
      },
      [this] { endInsertRows(); });
}

QtTree::QtTree(QTreeView* view, QList<QIcon> images, const ct::Collation& collation)
    : view_(view), model_(new TreeModel(collation, view)) {
  model_->SetImages(std::move(images));
  view_->setModel(model_);
}

void QtTree::BeginUpdate() {
  // Calls nest: only the outermost pair switches the view's painting off and on.
  if (updates_++ == 0) view_->setUpdatesEnabled(false);
}

void QtTree::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the count can't go below zero.
  if (updates_ > 0 && --updates_ == 0) view_->setUpdatesEnabled(true);
}

ct::TreeNode QtTree::AddRoot(std::string_view text) {
  return HandleOf(model_->AddChild(model_->root(), text, nullptr));
}

ct::TreeNode QtTree::AddChild(ct::TreeNode parent, std::string_view text,
                              std::unique_ptr<ct::NodeData> data) {
  // An empty parent handle adds a top-level node.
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
  // The point is in viewport coordinates, as indexAt() takes them; where no node lies, NodeOf()
  // gives null.
  return HandleOf(model_->NodeOf(view_->indexAt(QPoint(x, y))));
}

ct::TreeNode QtTree::Selected() const {
  const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
  return HandleOf(selected.isEmpty() ? nullptr : model_->NodeOf(selected.first()));
}

void QtTree::Adopt(ct::NodeTree& aside) {
  ct::TreeUpdate update(*this);
  model_->Adopt(aside);
}

}  // namespace mp3shelf
