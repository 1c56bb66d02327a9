#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CT/catalog/node_tree.h"
#include "CT/catalog/track_rows.h"
#include "CT/iface/dialogs.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/shell.h"
#include "CT/iface/track_list_view.h"
#include "CT/iface/tree_view.h"
#include "CT/iface/window.h"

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

// The headless tree: the nodes in memory, sorted by the collation given at construction, printed
// in tree order. Also the test suites' tree: `selected` is what Selected answers, and NodeAt
// answers the node at the absolute index `node_at_point` (none when negative).
class TextTree : public ct::NodeTree {
 public:
  explicit TextTree(const ct::Collation& collation) : ct::NodeTree(collation) {}

  ct::TreeNode NodeAt(int32_t, int32_t) const override { return NodeAtIndex(node_at_point); }
  ct::TreeNode Selected() const override { return selected; }

  ct::TreeNode selected;
  int32_t node_at_point = -1;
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
// other byte below 20 hexadecimal and 7F as \x and two lowercase hex digits (ESC as \x1b), and
// each C1 control character, U+0080 to U+009F in UTF-8, as \u00 and two (U+009B as \u009b).
// Any other byte, of UTF-8 or not, is written as it is.
std::string Escape(std::string_view text);
// Escape's text appended to `out`.
void AppendEscaped(std::string& out, std::string_view text);
// The most bytes that Escape writes for one byte of its text: a control byte as four.
inline constexpr size_t kMaxEscapedPerByte = 4;
// Escape's text written at `out`, which has room for kMaxEscapedPerByte bytes for each byte of
// `text`; returns the end of what it wrote.
char* AppendEscaped(char* out, std::string_view text);

}  // namespace mp3shelf
