#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/text_arena.h"
#include "CT/catalog/track_fill.h"
#include "CT/text.h"
#include "CT/uninitialized_allocator.h"

namespace ct {

// The rows of the track list, which every adapter of the list shows: a row is its record plus its
// own texts. A row added for a record shows the record's title and filled sub-items, views of the
// record's fields in the stores the rows hold, so it copies nothing and takes 16 bytes; a row
// given its texts one by one keeps copies of them as its own. Each row keeps the code page of the
// store held last when it was added, and whether it is selected.
class TrackRows {
 public:
  static constexpr int kSubItems = 4;

  // Removes every row and every hold, and gives their memory back: after a large list is emptied,
  // a long session of scans and clears must not keep the largest list's rows.
  void Clear();
  // Exchanges every row, hold and selection with `other`; the own texts stay where they are.
  void Swap(TrackRows& other) noexcept {
    rows_.swap(other.rows_);
    own_texts_.swap(other.own_texts_);
    own_text_bytes_.Swap(other.own_text_bytes_);
    selected_.swap(other.selected_);
    std::swap(selected_count_, other.selected_count_);
    holds_.swap(other.holds_);
    std::swap(code_page_, other.code_page_);
    std::swap(pending_page_, other.pending_page_);
  }
  // Keeps `store` alive until the next Clear; rows added after this show their texts in its code
  // page. Before the first hold, rows are in Windows-1251. An empty store is ignored.
  void Hold(std::shared_ptr<CatalogStore> store);
  // Adds a row at the end that shows `record` (not empty): its title as the caption and its
  // kFilledSubItems filled sub-items. Returns its row number.
  int32_t AddRecord(TagRecord* record);
  // Adds `count` rows at the end that show records as AddRecord's rows do, each to be given its
  // record by SetRecordRow before anything reads it: a large list made on several threads, each
  // setting rows of its own.
  void AddRecordRows(size_t count);
  // Gives a row that AddRecordRows added its record; rows of their own may be set from several
  // threads at once.
  void SetRecordRow(int32_t row, TagRecord* record) {
    rows_[row] = Row{record, -1, kFilledSubItems, pending_page_};
  }
  // Adds a row at the end with a copy of `caption` as its own text, `data` as its record (which
  // may be empty) and no sub-items yet. Returns its row number.
  int32_t Add(std::string_view caption, TagRecord* data);
  // Appends a copy of `text` as the next sub-item of `row`, a row that Add added; false when the
  // row is a record's, has all its sub-items already, or is no row.
  bool AddSubItem(int32_t row, std::string_view text);

  int32_t Count() const { return static_cast<int32_t>(rows_.size()); }
  // For a row number from 0 to Count() - 1.
  TagRecord* Data(int32_t row) const { return rows_[row].data; }
  CodePage Page(int32_t row) const { return rows_[row].code_page; }
  std::string_view Caption(int32_t row) const;
  // Sub-item k of `row`; empty when the row has none.
  std::string_view SubItem(int32_t row, int32_t k) const;
  int32_t SubItemCount(int32_t row) const { return rows_[row].sub_count; }

  bool Selected(int32_t row) const {
    return static_cast<size_t>(row) < selected_.size() && selected_[row];
  }
  void SetSelected(int32_t row, bool selected);
  void SelectAll();
  void ClearSelection();
  int32_t SelectedCount() const { return selected_count_; }
  // The first selected row from the top, or -1 when none is.
  int32_t FirstSelected() const;

  // Sorts the rows, keeping the order of rows that compare equal. `compare` receives two row
  // numbers as they stand before the sort. Returns, for each row number before the sort, the
  // row's number after it.
  std::vector<int32_t> Sort(const std::function<int32_t(int32_t, int32_t)>& compare);

  // Heap bytes the rows take; the records' texts are the stores'.
  size_t row_bytes() const {
    return rows_.capacity() * sizeof(Row) + own_texts_.capacity() * sizeof(Texts) +
           own_text_bytes_.allocated_bytes() + selected_.capacity() / 8;
  }

 private:
  // Made whole by whoever adds it: with no initializers of its own, the rows that AddRecordRows
  // adds are left unwritten, so that the threads setting them are the first to touch their
  // memory (one thread filling a million rows first cost more than setting them all).
  struct Row {
    TagRecord* data;    // not owned
    int32_t own_texts;  // index into own_texts_, or -1: the record's own fields
    uint8_t sub_count;
    CodePage code_page;
  };
  static_assert(sizeof(void*) != 8 || sizeof(Row) == 16);
  static_assert(std::is_trivially_default_constructible_v<Row>);
  struct Texts {
    std::string_view caption;
    std::array<std::string_view, kSubItems> sub_items;
  };

  std::vector<Row, UninitializedAllocator<Row>> rows_;
  std::vector<Texts> own_texts_;
  TextArena own_text_bytes_{4096};  // what own_texts_ views
  // One flag a row, apart from the rows, made when a row is first selected (a row beyond its end
  // is not selected): a fill adds none, and the window, which reads the whole selection anew
  // after each change, clears it at no cost.
  std::vector<bool> selected_;
  int32_t selected_count_ = 0;
  std::vector<std::shared_ptr<CatalogStore>> holds_;
  CodePage code_page_ = CodePage::kCp1251;     // of the store held last
  CodePage pending_page_ = CodePage::kCp1251;  // of the rows AddRecordRows added last
};

}  // namespace ct
