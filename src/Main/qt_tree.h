#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/tree_view.h"
#include "qtsupport/node_store.h"

class QTreeView;

namespace mp3shelf {

// The nodes of the browse tree for the Qt view. Each node keeps its text as bytes in its code page
// (in the model's store of texts), owns its data, and shows the picture of the image list it was
// given (picture 0 until then). Nodes are only ever added.
class TreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  struct Node {
    std::string_view text;  // kept in the model's texts_
    std::unique_ptr<ct::NodeData> data;
    int32_t image = 0;
    Node* parent = nullptr;  // not owned; the hidden root for the roots
    int32_t row = 0;         // position among the parent's children
    ct::CodePage code_page = ct::CodePage::kCp1251;
    std::vector<std::unique_ptr<Node>> children;
  };

  explicit TreeModel(QObject* parent = nullptr);
  ~TreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetImages(QList<QIcon> images) { images_ = std::move(images); }

  Node* root() const { return root_.get(); }
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  // Nodes added after this show and sort their texts in `page`.
  void SetCodePage(ct::CodePage page) { code_page_ = page; }
  Node* AddChild(Node* parent, std::string_view text, std::unique_ptr<ct::NodeData> data);
  void SetImage(Node* node, int32_t image);
  // Stable sort of the node's children by the user's collation; views keep their selection.
  void SortChildren(Node* node);
  // The node's position in pre-order from the first root, counting every node; -1 for none.
  int32_t AbsoluteIndex(const Node* node) const;

 private:
  TextStore texts_;
  std::unique_ptr<Node> root_;  // hidden: its children are the roots
  QList<QIcon> images_;
  ct::CodePage code_page_ = ct::CodePage::kCp1251;
};

// The browse tree of the window: the logic's view of a TreeModel shown in `view`.
class QtTree : public ct::TreeView {
 public:
  // Makes a TreeModel owned by `view` with `images` as its pictures and sets it as the view's
  // model.
  QtTree(QTreeView* view, QList<QIcon> images);

  TreeModel& model() { return *model_; }
  // The node of a handle, and the handle of a node; for the window and the tests.
  static TreeModel::Node* NodeOf(ct::TreeNode node);
  static ct::TreeNode HandleOf(TreeModel::Node* node);

  void BeginUpdate() override;
  void EndUpdate() override;
  void SetCodePage(ct::CodePage page) override { model_->SetCodePage(page); }
  ct::TreeNode AddRoot(std::string_view text) override;
  ct::TreeNode AddChild(ct::TreeNode parent, std::string_view text,
                        std::unique_ptr<ct::NodeData> data) override;
  void SetImage(ct::TreeNode node, int32_t image) override;
  void SortChildren(ct::TreeNode node) override;
  ct::TreeNode NodeAt(int32_t x, int32_t y) const override;
  ct::TreeNode Selected() const override;
  ct::NodeData* Data(ct::TreeNode node) const override;
  int32_t AbsoluteIndex(ct::TreeNode node) const override;
  ct::TreeNode FirstNode() const override;

 private:
  QTreeView* view_;   // not owned
  TreeModel* model_;  // owned by view_
  int updates_ = 0;
};

}  // namespace mp3shelf
