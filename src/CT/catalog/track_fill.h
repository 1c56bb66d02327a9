#pragma once

#include <cstdint>
#include <string_view>

#include "CT/catalog/selection_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/track_list_view.h"

namespace ct {

// The maximum that the next fill gives the progress bar; 0 at start.
extern int32_t ProgressTotal;
// The column of the track list clicked last (0 is "Композиция"); 0 at start.
extern int32_t SortColumn;

// The number of sub-items a fill gives each row, and the field of `record` that sub-item `k`
// shows: Artist, Album, Genre, Path. Empty for no record.
constexpr int kFilledSubItems = 4;
std::string_view FilledSubItem(const TagRecord* record, int k);

// Adds one row per record of `list` (a copy of the header: the caller's cursor stays) after the
// rows already there, inside one update, stepping the progress bar once per row. The rows hold
// the list's store. An absent list adds nothing.
void FillFromCatalog(TagList list, TrackListView& view, ProgressBar& progress);

// The same for the records that `selection` refers to, in its order; the rows hold its Source.
void FillFromSelection(const SelectionList& selection, TrackListView& view, ProgressBar& progress);

// The order of rows `a` and `b` for the sort by `column`: CompareText of their captions for
// column 0, else of their sub-items column - 1.
int32_t CompareRows(const TrackListView& view, int32_t column, int32_t a, int32_t b);

// A click on `column`: SortColumn := column, then a stable sort of all rows by it.
void SortByColumn(TrackListView& view, int32_t column);

}  // namespace ct
