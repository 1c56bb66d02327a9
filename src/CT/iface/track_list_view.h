#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "CT/text.h"

namespace ct {

struct TagRecord;
class CatalogStore;

// The report list of tracks, as the logic uses it; the adapters keep its rows as ct::TrackRows.
// Rows carry a pointer to their record. Texts are bytes in the row's code page, except sub-item
// 3, the path, which is the file system's bytes.
class TrackListView {
 public:
  virtual ~TrackListView() = default;

  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Removes every row, and with them every hold taken by HoldRecords.
  virtual void Clear() = 0;
  // Keeps `store` alive while rows added after this call remain, that is until the next Clear.
  // Rows added after it show their texts in the store's code page, whatever page later stores
  // have; before the first call, in Windows-1251.
  virtual void HoldRecords(std::shared_ptr<CatalogStore> store) = 0;
  // Adds a row at the end that shows `record`, a record held through HoldRecords: its title as
  // the caption and its filled sub-items (FilledSubItem). Returns its row number.
  virtual int32_t AddRecordRow(TagRecord* record) = 0;
  // Adds a row at the end with `caption` and `data`, whose sub-items come one by one through
  // AddSubItem; returns its row number. The row keeps copies of these texts.
  virtual int32_t AddRow(std::string_view caption, TagRecord* data) = 0;
  // Appends the next sub-item (0 to 3) of `row`, a row that AddRow added.
  virtual void AddSubItem(int32_t row, std::string_view text) = 0;

  virtual int32_t RowCount() const = 0;
  virtual int32_t SelectedCount() const = 0;
  virtual bool IsSelected(int32_t row) const = 0;
  virtual TagRecord* RowData(int32_t row) const = 0;
  virtual std::string_view Caption(int32_t row) const = 0;
  // Sub-item k of `row`; empty when the row has none.
  virtual std::string_view SubItem(int32_t row, int32_t k) const = 0;
  // The code page the row shows its texts in.
  virtual CodePage RowCodePage(int32_t row) const = 0;
  // The first selected row from the top, or -1 when none is.
  virtual int32_t FirstSelected() const = 0;
  // Sorts all rows, keeping the order of rows that compare equal. `compare` receives two row
  // numbers as they stand before the sort and returns below zero, zero or above zero.
  virtual void SortRows(const std::function<int32_t(int32_t, int32_t)>& compare) = 0;
  // Whether the list has the keyboard focus.
  virtual bool HasFocus() const = 0;
};

}  // namespace ct
