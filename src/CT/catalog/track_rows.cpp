/*
 * Stores the track list as small fixed-size rows, each pointing either at a catalogue record or,
 * by index, at an entry of own_texts_. Reading a caption or sub-item follows whichever of the two
 * the row has. Selection flags are matched to rows by position, so Sort moves them along with the
 * rows, while own_texts_ stays in place because each row carries its index with it.
 */
#include "CT/catalog/track_rows.h"

#include <algorithm>
#include <numeric>

#include "CT/catalog/track_fill.h"

namespace ct {

void TrackRows::Clear() {
  // Swapping with an empty temporary gives up the capacity, which clear() would keep. The rows go
  // before the stores that their records live in.
  decltype(rows_)().swap(rows_);
  std::vector<Texts>().swap(own_texts_);
  own_text_bytes_.Clear();
  std::vector<bool>().swap(selected_);
  selected_count_ = 0;
  holds_.clear();
}

void TrackRows::Hold(std::shared_ptr<CatalogStore> store) {
  if (store == nullptr) return;
  // The page is taken even from a store already held, so holding it again switches the rows that
  // follow back to its page.
  code_page_ = store->code_page();
  if (std::find(holds_.begin(), holds_.end(), store) == holds_.end()) {
    holds_.push_back(std::move(store));
  }
}

int32_t TrackRows::AddRecord(TagRecord* record) {
  rows_.push_back(Row{record, -1, kFilledSubItems, code_page_});
  return Count() - 1;
}

void TrackRows::AddRecordRows(size_t count) {
  // Fixed here for the whole batch: a Hold made before the rows are set does not change their
  // page.
  pending_page_ = code_page_;
  rows_.resize(rows_.size() + count);
}

int32_t TrackRows::Add(std::string_view caption, TagRecord* data) {
  // The index is read before the push below, so the first row with own texts gets 0.
  const Row row{data, static_cast<int32_t>(own_texts_.size()), 0, code_page_};
  own_texts_.push_back(Texts{own_text_bytes_.Keep(caption), {}});
  rows_.push_back(row);
  return Count() - 1;
}

bool TrackRows::AddSubItem(int32_t row, std::string_view text) {
  if (row < 0 || row >= Count()) return false;
  Row& r = rows_[row];
  if (r.own_texts < 0 || r.sub_count >= kSubItems) return false;
  own_texts_[r.own_texts].sub_items[r.sub_count++] = own_text_bytes_.Keep(text);
  return true;
}

std::string_view TrackRows::Caption(int32_t row) const {
  const Row& r = rows_[row];
  if (r.own_texts >= 0) return own_texts_[r.own_texts].caption;
  return r.data->Title;
}

std::string_view TrackRows::SubItem(int32_t row, int32_t k) const {
  const Row& r = rows_[row];
  if (k < 0 || k >= r.sub_count) return {};
  return r.own_texts >= 0 ? own_texts_[r.own_texts].sub_items[k] : FilledSubItem(r.data, k);
}

void TrackRows::SetSelected(int32_t row, bool selected) {
  // A row past the end of the flags counts as unselected, so deselecting it neither grows them nor
  // changes the count.
  if (Selected(row) == selected) return;
  if (selected_.size() < rows_.size()) selected_.resize(rows_.size());
  selected_[row] = selected;
  selected_count_ += selected ? 1 : -1;
}

void TrackRows::SelectAll() {
  selected_.assign(rows_.size(), true);
  selected_count_ = Count();
}

void TrackRows::ClearSelection() {
  selected_.clear();
  selected_count_ = 0;
}

int32_t TrackRows::FirstSelected() const {
  if (selected_count_ == 0) return -1;
  return static_cast<int32_t>(std::find(selected_.begin(), selected_.end(), true) -
                              selected_.begin());
}

std::vector<int32_t> TrackRows::Sort(const std::function<int32_t(int32_t, int32_t)>& compare) {
  const size_t n = rows_.size();
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // rows_ stays untouched until all comparing is done, since `compare` may read rows by their old
  // numbers. If old row 2 comes first, then 0 and 1, order is {2, 0, 1} and new_row becomes {1, 2,
  // 0}.
  std::stable_sort(order.begin(), order.end(),
                   [&compare](int32_t a, int32_t b) { return compare(a, b) < 0; });
  decltype(rows_) sorted;
  sorted.reserve(n);
  // The flags move with their rows; while none is selected there are none to move.
  const bool any_selected = selected_count_ > 0;
  // Rows added since the last selection may have no flag yet; the loop reads one for every row.
  if (any_selected) selected_.resize(n);
  std::vector<bool> sorted_selected(any_selected ? n : 0);
  std::vector<int32_t> new_row(n);
  for (size_t i = 0; i < n; ++i) {
    sorted.push_back(rows_[order[i]]);
    if (any_selected) sorted_selected[i] = selected_[order[i]];
    new_row[order[i]] = static_cast<int32_t>(i);
  }
  rows_ = std::move(sorted);
  if (any_selected) selected_ = std::move(sorted_selected);
  return new_row;
}

}  // namespace ct
