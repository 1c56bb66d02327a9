#include "CT/catalog/track_fill.h"

#include <string_view>
#include <vector>

#include "CT/text.h"

namespace ct {

int32_t ProgressTotal = 0;
int32_t SortColumn = 0;

std::string_view FilledSubItem(const TagRecord* record, int k) {
  if (record == nullptr) return {};
  switch (k) {
    case 0:
      return record->Artist;
    case 1:
      return record->Album;
    case 2:
      return record->Genre;
    default:
      return record->Path;
  }
}

namespace {

void StepAndAdd(TrackListView& view, ProgressBar& progress, TagRecord* r) {
  progress.StepIt();
  view.AddRecordRow(r);
}

// The begin and end of a fill; the update is ended also when a step throws.
class FillScope {
 public:
  FillScope(TrackListView& view, ProgressBar& progress) : view_(view), progress_(progress) {
    view_.BeginUpdate();
    progress_.SetMax(ProgressTotal);
    progress_.SetStep(1);
  }
  ~FillScope() {
    progress_.SetPosition(0);
    view_.EndUpdate();
  }

 private:
  TrackListView& view_;
  ProgressBar& progress_;
};

}  // namespace

void FillFromCatalog(TagList list, TrackListView& view, ProgressBar& progress) {
  FillScope scope(view, progress);
  if (list.Store) view.HoldRecords(list.Store);
  for (TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    StepAndAdd(view, progress, r);
  }
}

void FillFromSelection(const SelectionList& selection, TrackListView& view, ProgressBar& progress) {
  FillScope scope(view, progress);
  if (selection.Source) view.HoldRecords(selection.Source);
  for (const SelectionNode* n = selection.FirstNode; n != nullptr && n->Next != nullptr;
       n = n->Next) {
    StepAndAdd(view, progress, n->Record);
  }
}

int32_t CompareRows(const TrackListView& view, int32_t column, int32_t a, int32_t b) {
  if (column == 0) return CompareText(view.Caption(a), view.Caption(b));
  return CompareText(view.SubItem(a, column - 1), view.SubItem(b, column - 1));
}

void SortByColumn(TrackListView& view, int32_t column) {
  SortColumn = column;
  // The texts of the column are gathered once, so that each of the sort's comparisons is a
  // CompareText of two keys and not two calls into the view; the order is that of CompareRows.
  const int32_t rows = view.RowCount();
  std::vector<std::string_view> keys(static_cast<size_t>(rows));
  for (int32_t i = 0; i < rows; ++i) {
    keys[i] = column == 0 ? view.Caption(i) : view.SubItem(i, column - 1);
  }
  // The order is found on the keys alone, and the view is handed each row's place in it: a
  // stable sort by those places gives the rows the order of CompareText, equal ones kept as
  // they stood.
  const std::vector<int32_t> order = CompareTextOrder(keys);
  std::vector<int32_t> place(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    place[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
  view.SortRows([&place](int32_t a, int32_t b) { return place[a] - place[b]; });
}

}  // namespace ct
