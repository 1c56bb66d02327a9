#include "CT/catalog/track_rows.h"

#include <algorithm>
#include <numeric>

#include "CT/catalog/track_fill.h"

namespace ct {

void TrackRows::Clear() {
  std::vector<Row>().swap(rows_);
  std::vector<Texts>().swap(own_texts_);
  own_text_bytes_.Clear();
  selected_count_ = 0;
  holds_.clear();
}

void TrackRows::Hold(std::shared_ptr<CatalogStore> store) {
  if (store == nullptr) return;
  code_page_ = store->code_page();
  if (std::find(holds_.begin(), holds_.end(), store) == holds_.end()) {
    holds_.push_back(std::move(store));
  }
}

int32_t TrackRows::AddRecord(TagRecord* record) {
  Row row;
  row.data = record;
  row.sub_count = kFilledSubItems;
  row.code_page = code_page_;
  rows_.push_back(row);
  return Count() - 1;
}

int32_t TrackRows::Add(std::string_view caption, TagRecord* data) {
  Row row;
  row.data = data;
  row.code_page = code_page_;
  row.own_texts = static_cast<int32_t>(own_texts_.size());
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
  Row& r = rows_[row];
  if (r.selected == selected) return;
  r.selected = selected;
  selected_count_ += selected ? 1 : -1;
}

void TrackRows::SelectAll() {
  for (Row& r : rows_) r.selected = true;
  selected_count_ = Count();
}

void TrackRows::ClearSelection() {
  if (selected_count_ == 0) return;
  for (Row& r : rows_) r.selected = false;
  selected_count_ = 0;
}

int32_t TrackRows::FirstSelected() const {
  if (selected_count_ == 0) return -1;
  const auto first =
      std::find_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; });
  return static_cast<int32_t>(first - rows_.begin());
}

std::vector<int32_t> TrackRows::Sort(const std::function<int32_t(int32_t, int32_t)>& compare) {
  const size_t n = rows_.size();
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&compare](int32_t a, int32_t b) { return compare(a, b) < 0; });
  std::vector<Row> sorted;
  sorted.reserve(n);
  std::vector<int32_t> new_row(n);
  for (size_t i = 0; i < n; ++i) {
    sorted.push_back(rows_[order[i]]);
    new_row[order[i]] = static_cast<int32_t>(i);
  }
  rows_ = std::move(sorted);
  return new_row;
}

}  // namespace ct
