#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CT/catalog/track_rows.h"
#include "CT/iface/dialogs.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/shell.h"
#include "CT/iface/track_list_view.h"
#include "CT/iface/tree_view.h"
#include "CT/iface/window.h"
#include "qtsupport/node_store.h"

namespace mp3shelf {

// The headless track list: its rows in memory, selected by the caller.
class TextTrackList : public ct::TrackListView {
 public:
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Clear() override { rows_.Clear(); }
  void HoldRecords(std::shared_ptr<ct::CatalogStore> store) override {
    rows_.Hold(std::move(store));
  }
  int32_t AddRecordRow(ct::TagRecord* record) override { return rows_.AddRecord(record); }
  int32_t AddRow(std::string_view caption, ct::TagRecord* data) override {
    return rows_.Add(caption, data);
  }
  void AddSubItem(int32_t row, std::string_view text) override { rows_.AddSubItem(row, text); }
  int32_t RowCount() const override { return rows_.Count(); }
  int32_t SelectedCount() const override { return rows_.SelectedCount(); }
  bool IsSelected(int32_t row) const override { return rows_.Selected(row); }
  ct::TagRecord* RowData(int32_t row) const override { return rows_.Data(row); }
  std::string_view Caption(int32_t row) const override { return rows_.Caption(row); }
  std::string_view SubItem(int32_t row, int32_t k) const override { return rows_.SubItem(row, k); }
  ct::CodePage RowCodePage(int32_t row) const override { return rows_.Page(row); }
  int32_t FirstSelected() const override { return rows_.FirstSelected(); }
  void SortRows(const std::function<int32_t(int32_t, int32_t)>& compare) override {
    rows_.Sort(compare);
  }
  bool HasFocus() const override { return focused; }

  void SetSelected(int32_t row, bool selected) { rows_.SetSelected(row, selected); }
  void SelectAll() { rows_.SelectAll(); }
  const ct::TrackRows& rows() const { return rows_; }
  bool focused = false;

 private:
  ct::TrackRows rows_;
};

// The headless tree: nodes in memory, sorted with a comparison or an ordering given at
// construction, printed in tree order. Also the test suites' tree.
class TextTree : public ct::TreeView {
 public:
  using Compare = std::function<int(std::string_view, std::string_view)>;
  // The positions of the texts in sorted order, texts of equal rank in their own order; text i
  // is in the code page pages[i].
  using Order = std::function<std::vector<int32_t>(const std::vector<std::string_view>&,
                                                   const std::vector<ct::CodePage>& pages)>;
  explicit TextTree(Compare compare);
  explicit TextTree(Order order);
  ~TextTree() override;

  void BeginUpdate() override { ++updates_open; }
  void EndUpdate() override { --updates_open; }
  void SetCodePage(ct::CodePage page) override { code_page_ = page; }
  ct::TreeNode AddRoot(std::string_view text) override;
  ct::TreeNode AddChild(ct::TreeNode parent, std::string_view text,
                        std::unique_ptr<ct::NodeData> data) override;
  void SetImage(ct::TreeNode node, int32_t image) override;
  void SortChildren(ct::TreeNode node) override;
  ct::TreeNode NodeAt(int32_t x, int32_t y) const override;
  ct::TreeNode Selected() const override { return selected; }
  ct::NodeData* Data(ct::TreeNode node) const override;
  int32_t AbsoluteIndex(ct::TreeNode node) const override;
  ct::TreeNode FirstNode() const override;

  // Inspection, for the printer and the tests.
  std::vector<ct::TreeNode> Roots() const;
  std::vector<ct::TreeNode> Children(ct::TreeNode node) const;
  std::string Text(ct::TreeNode node) const;
  // The code page the node's text is in.
  ct::CodePage CodePageOf(ct::TreeNode node) const;
  int32_t Image(ct::TreeNode node) const;  // -1 when none was set
  // The node at `absolute` in tree order, or none.
  ct::TreeNode NodeAtIndex(int32_t absolute) const;
  // Every node in tree order, each with its depth.
  void Walk(const std::function<void(ct::TreeNode, int depth)>& visit) const;

  ct::TreeNode selected;
  // What NodeAt answers: the node at that absolute index, or none when negative.
  int32_t node_at_point = -1;
  int updates_open = 0;

  struct Node;

 private:
  Compare compare_;
  Order order_;
  NodeStore<Node> nodes_;
  TextStore texts_;
  Node* root_;                                      // a hidden node whose children are the roots
  ct::CodePage code_page_ = ct::CodePage::kCp1251;  // of the nodes added next
};

class NullProgress : public ct::ProgressBar {
 public:
  void SetMax(int32_t) override {}
  void SetStep(int32_t) override {}
  void StepIt() override {}
  void SetPosition(int32_t) override {}
};

// Dialogs answered from the command line: the picker returns `folder`, the open dialog `open_name`,
// the save dialog `save_name`; an empty answer is a cancel. Messages go to standard error.
class PresetDialogs : public ct::Dialogs {
 public:
  bool OpenFile(std::string_view filter, std::string& name) override;
  std::string OpenFileName() const override { return confirmed_open_; }
  bool SaveFile(std::string_view filter, std::string& name) override;
  std::string PickFolder(std::string_view title, uint32_t flags) override;
  void ShowMessage(std::string_view text) override;

  std::string folder, open_name, save_name;

 private:
  std::string confirmed_open_;
};

// The headless tool hands nothing to a player.
class NullShell : public ct::Shell {
 public:
  void Execute(std::string_view, std::string_view, std::string_view, int32_t) override {}
};

class NullWindow : public ct::Window {
 public:
  void Close() override {}
  uintptr_t OwnerHandle() const override { return 0; }
};

// The text as the tool prints it: backslash, TAB, CR and LF written as \\, \t, \r and \n, every
// other byte below 20 hexadecimal and 7F as \x and two lowercase hex digits (ESC as \x1b).
std::string Escape(std::string_view text);

}  // namespace mp3shelf
