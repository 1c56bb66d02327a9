/*
 * Feeds the track rows to a Qt view and answers the logic's questions about them. New rows are
 * stored first and announced later: shown_ trails the stored count until a flush reports the gap
 * as one insert. The selection travels the other way: the view's selection model holds it, and it
 * is copied into the rows' own marks at the first question after a change.
 */
#include "Main/qt_track_list.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>
#include <utility>

#include "CT/catalog/tag_list.h"
#include "qtsupport/qt_text.h"

namespace mp3shelf {

namespace {

constexpr int kColumns = 5;
const char* const kColumnTitles[kColumns] = {"Композиция", "Артист", "Альбом", "Жанр", "Путь"};
// Counted among the sub-items, not the columns: the caption is column 0, so sub-item 3 is column
// 4.
constexpr int kPathSubItem = 3;

}  // namespace

TrackModel::TrackModel(QObject* parent) : QAbstractTableModel(parent) {}

// Gives the announced rows, not the stored ones, since a view must not meet a row before its
// insert is signalled.
int TrackModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int TrackModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TrackModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const int column = index.column();
  if (role == Qt::DisplayRole) {
    const ct::CodePage page = rows_.Page(index.row());
    if (column == 0) return FromTagText(rows_.Caption(index.row()), page);
    const int k = column - 1;
    const std::string_view text = rows_.SubItem(index.row(), k);
    // The path is converted as a file name; the tag texts go by the row's code page.
    return k == kPathSubItem ? FromPath(text) : FromTagText(text, page);
  }
  if (role == Qt::DecorationRole && column == 0) return row_icon_;
  return {};
}

QVariant TrackModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kColumns) {
    return QString::fromUtf8(kColumnTitles[section]);
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TrackModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Updates nest, and only the outermost end flushes; an end without a begin does nothing.
void TrackModel::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) Flush();
}

void TrackModel::Flush() {
  const int total = rows_.Count();
  // With 100 rows shown and 250 stored, rows 100 to 249 are inserted. With nothing new the range
  // would end before it starts, which Qt does not allow.
  if (shown_ >= total) return;
  beginInsertRows(QModelIndex(), shown_, total - 1);
  shown_ = total;
  endInsertRows();
}

void TrackModel::Clear() {
  beginResetModel();
  rows_.Clear();
  shown_ = 0;
  endResetModel();
}

void TrackModel::SwapRows(ct::TrackRows& other) {
  beginResetModel();
  rows_.Swap(other);
  shown_ = rows_.Count();
  endResetModel();
}

int32_t TrackModel::Appended(int32_t row) {
  if (updates_ == 0) Flush();
  return row;
}

int32_t TrackModel::AppendRecord(ct::TagRecord* record) {
  return Appended(rows_.AddRecord(record));
}

int32_t TrackModel::Append(std::string_view caption, ct::TagRecord* data) {
  return Appended(rows_.Add(caption, data));
}

void TrackModel::AppendSubItem(int32_t row, std::string_view text) {
  // A row not yet announced needs no signal, as its insert brings all its cells.
  if (!rows_.AddSubItem(row, text) || row >= shown_) return;
  // The count after adding is the new cell's column: the first sub-item makes it 1, and column 0
  // is the caption.
  const QModelIndex cell = index(row, rows_.SubItemCount(row));
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void TrackModel::Sort(const std::function<int32_t(int32_t, int32_t)>& compare) {
  // Waiting rows are announced first, even inside an update, so that the views know every row the
  // sort moves.
  Flush();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Indexed by old row: if rows C, A, B become A, B, C, this is {2, 0, 1}, and an index on row 0
  // moves to row 2.
  const std::vector<int32_t> new_row = rows_.Sort(compare);
  // The selection and the current row are persistent indexes: moving them keeps each on its row.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& f : from) to.append(index(new_row[f.row()], f.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QtTrackList::QtTrackList(QAbstractItemView* view) : view_(view), model_(new TrackModel(view)) {
  // Comes before the connections because setting a model gives the view a new selection model.
  view_->setModel(model_);
  auto changed = [this] { selection_read_ = false; };
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_, changed);
  // A reset clears the selection without a selectionChanged signal, so it must drop the marks
  // itself.
  QObject::connect(model_, &QAbstractItemModel::modelReset, view_, changed);
  QObject::connect(model_, &QAbstractItemModel::layoutChanged, view_, changed);
  QObject::connect(model_, &QAbstractItemModel::rowsInserted, view_, changed);
}

// Const for its callers, yet it rewrites the marks kept in the model's rows.
void QtTrackList::ReadSelection() const {
  if (selection_read_) return;
  ct::TrackRows& rows = model_->rows();
  rows.ClearSelection();
  const int32_t shown = model_->rowCount();
  for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
    // Whole rows are selected, so a row is selected when its first column is.
    if (!range.isValid() || range.left() > 0) continue;
    for (int row = std::max(range.top(), 0); row <= range.bottom() && row < shown; ++row) {
      rows.SetSelected(row, true);
    }
  }
  selection_read_ = true;
}

int32_t QtTrackList::SelectedCount() const {
  ReadSelection();
  return rows().SelectedCount();
}

bool QtTrackList::IsSelected(int32_t row) const {
  ReadSelection();
  return row >= 0 && row < rows().Count() && rows().Selected(row);
}

// A row out of range gives null here and an empty text in the two methods below.
ct::TagRecord* QtTrackList::RowData(int32_t row) const {
  return row >= 0 && row < rows().Count() ? rows().Data(row) : nullptr;
}

std::string_view QtTrackList::Caption(int32_t row) const {
  return row >= 0 && row < rows().Count() ? rows().Caption(row) : "";
}

std::string_view QtTrackList::SubItem(int32_t row, int32_t k) const {
  return row >= 0 && row < rows().Count() ? rows().SubItem(row, k) : "";
}

int32_t QtTrackList::FirstSelected() const {
  ReadSelection();
  return rows().FirstSelected();
}

bool QtTrackList::HasFocus() const {
  // The form's active control: the widget that has the focus within the window, or will have it
  // when the window is active again.
  const QWidget* focus = view_->window()->focusWidget();
  return focus == view_ || (partner_ != nullptr && focus == partner_);
}

}  // namespace mp3shelf
