#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <cstdint>
#include <memory>
#include <string_view>

#include "CT/catalog/node_tree.h"
#include "CT/iface/tree_view.h"

class QTreeView;

namespace mp3shelf {

// The nodes of the browse tree (a ct::NodeTree) for the Qt view: data() shows a node's text in its
// code page and the picture of the image list it was given (picture 0 until then). The nodes
// change through the operations below, which tell the views.
class TreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  using Node = ct::NodeTree::Node;

  // The nodes sort by `collation`, which must outlive the model.
  TreeModel(const ct::Collation& collation, QObject* parent = nullptr);
  ~TreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetImages(QList<QIcon> images) { images_ = std::move(images); }

  const ct::NodeTree& nodes() const { return nodes_; }
  ct::NodeTree& nodes() { return nodes_; }
  Node* root() { return nodes_.root(); }
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  Node* AddChild(Node* parent, std::string_view text, std::unique_ptr<ct::NodeData> data);
  void SetImage(Node* node, int32_t image);
  // Stable sort of the node's children by the tree's collation; views keep their selection.
  void SortChildren(Node* node);
  // Takes the nodes of `aside`, one insert per parent that gains nodes.
  void Adopt(ct::NodeTree& aside);

 private:
  ct::NodeTree nodes_;
  QList<QIcon> images_;
};

// The browse tree of the window: the logic's view of a TreeModel shown in `view`.
class QtTree : public ct::TreeView {
 public:
  // Makes a TreeModel owned by `view` with `images` as its pictures, sorting by `collation`
  // (which must outlive it), and sets it as the view's model.
  QtTree(QTreeView* view, QList<QIcon> images, const ct::Collation& collation);

  TreeModel& model() { return *model_; }
  // The node of a handle, and the handle of a node; for the window and the tests.
  static TreeModel::Node* NodeOf(ct::TreeNode node) { return ct::NodeTree::NodeOf(node); }
  static ct::TreeNode HandleOf(TreeModel::Node* node) { return ct::NodeTree::HandleOf(node); }

  void BeginUpdate() override;
  void EndUpdate() override;
  void SetCodePage(ct::CodePage page) override { model_->nodes().SetCodePage(page); }
  ct::TreeNode AddRoot(std::string_view text) override;
  ct::TreeNode AddChild(ct::TreeNode parent, std::string_view text,
                        std::unique_ptr<ct::NodeData> data) override;
  void SetImage(ct::TreeNode node, int32_t image) override;
  void SortChildren(ct::TreeNode node) override;
  ct::TreeNode NodeAt(int32_t x, int32_t y) const override;
  ct::TreeNode Selected() const override;
  ct::NodeData* Data(ct::TreeNode node) const override { return model_->nodes().Data(node); }
  int32_t AbsoluteIndex(ct::TreeNode node) const override {
    return model_->nodes().AbsoluteIndex(node);
  }
  ct::TreeNode FirstNode() const override { return model_->nodes().FirstNode(); }
  std::unique_ptr<ct::NodeTree> Aside() const override { return model_->nodes().Aside(); }
  void Adopt(ct::NodeTree& aside) override;

 private:
  QTreeView* view_;   // not owned
  TreeModel* model_;  // owned by view_
  int updates_ = 0;
};

}  // namespace mp3shelf
