#include "Main/qt_track_list.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>
#include <numeric>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "qtsupport/qt_text.h"

namespace mp3shelf {

namespace {

constexpr int kColumns = 5;
const char* const kColumnTitles[kColumns] = {"Композиция", "Артист", "Альбом", "Жанр", "Путь"};
constexpr int kPathSubItem = 3;

}  // namespace

TrackModel::TrackModel(QObject* parent) : QAbstractTableModel(parent) {}

int TrackModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int TrackModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TrackModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const int column = index.column();
  if (role == Qt::DisplayRole) {
    const ct::CodePage page = rows_[index.row()].code_page;
    if (column == 0) return FromTagText(Caption(index.row()), page);
    const int k = column - 1;
    const std::string_view text = SubItem(index.row(), k);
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

void TrackModel::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) Flush();
}

void TrackModel::Flush() {
  const int total = static_cast<int>(rows_.size());
  if (shown_ >= total) return;
  beginInsertRows(QModelIndex(), shown_, total - 1);
  shown_ = total;
  endInsertRows();
}

void TrackModel::Clear() {
  beginResetModel();
  // Gives the memory back too: after a large list is emptied, a long session of scans and clears
  // must not keep the largest list's rows.
  std::vector<Row>().swap(rows_);
  std::vector<Texts>().swap(own_texts_);
  shown_ = 0;
  holds_.clear();
  endResetModel();
}

void TrackModel::Hold(std::shared_ptr<ct::CatalogStore> store) {
  if (!store) return;
  code_page_ = store->code_page();
  if (std::find(holds_.begin(), holds_.end(), store) == holds_.end()) {
    holds_.push_back(std::move(store));
  }
}

namespace {
bool SameView(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}
}  // namespace

TrackModel::Texts& TrackModel::OwnTexts(Row& row) {
  if (row.own_texts < 0) {
    Texts texts;
    texts.caption = row.data != nullptr ? row.data->Title : std::string_view();
    for (int k = 0; k < row.sub_count; ++k) texts.sub_items[k] = ct::FilledSubItem(row.data, k);
    row.own_texts = static_cast<int32_t>(own_texts_.size());
    own_texts_.push_back(texts);
  }
  return own_texts_[row.own_texts];
}

std::string_view TrackModel::Caption(int32_t row) const {
  const Row& r = rows_[row];
  if (r.own_texts >= 0) return own_texts_[r.own_texts].caption;
  return r.data != nullptr ? r.data->Title : std::string_view();
}

std::string_view TrackModel::SubItem(int32_t row, int32_t k) const {
  const Row& r = rows_[row];
  if (k < 0 || k >= r.sub_count) return {};
  return r.own_texts >= 0 ? own_texts_[r.own_texts].sub_items[k] : ct::FilledSubItem(r.data, k);
}

int32_t TrackModel::Append(std::string_view caption, ct::TagRecord* data) {
  Row row;
  row.data = data;
  row.code_page = code_page_;
  if (data == nullptr || !SameView(caption, data->Title)) OwnTexts(row).caption = caption;
  rows_.push_back(row);
  if (updates_ == 0) Flush();
  return static_cast<int32_t>(rows_.size() - 1);
}

void TrackModel::AppendSubItem(int32_t row, std::string_view text) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  Row& r = rows_[row];
  if (r.sub_count >= kSubItems) return;
  const int k = r.sub_count++;
  if (r.own_texts >= 0 || !SameView(text, ct::FilledSubItem(r.data, k)))
    OwnTexts(r).sub_items[k] = text;
  if (row < shown_) {
    const QModelIndex cell = index(row, r.sub_count);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
  }
}

void TrackModel::Sort(const std::function<int32_t(int32_t, int32_t)>& compare) {
  Flush();
  const size_t n = rows_.size();
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&compare](int32_t a, int32_t b) { return compare(a, b) < 0; });

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<Row> sorted;
  sorted.reserve(n);
  std::vector<int32_t> new_row(n);
  for (size_t i = 0; i < n; ++i) {
    sorted.push_back(rows_[order[i]]);
    new_row[order[i]] = static_cast<int32_t>(i);
  }
  rows_ = std::move(sorted);
  // The selection and the current row are persistent indexes: moving them keeps each on its row.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& f : from) to.append(index(new_row[f.row()], f.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QtTrackList::QtTrackList(QAbstractItemView* view) : view_(view), model_(new TrackModel(view)) {
  view_->setModel(model_);
  auto changed = [this] { selection_read_ = false; };
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_, changed);
  QObject::connect(model_, &QAbstractItemModel::modelReset, view_, changed);
  QObject::connect(model_, &QAbstractItemModel::layoutChanged, view_, changed);
  QObject::connect(model_, &QAbstractItemModel::rowsInserted, view_, changed);
}

void QtTrackList::ReadSelection() const {
  if (selection_read_) return;
  selected_.assign(static_cast<size_t>(model_->rowCount()), false);
  selected_count_ = 0;
  first_selected_ = -1;
  for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
    // Whole rows are selected, so a row is selected when its first column is.
    if (!range.isValid() || range.left() > 0) continue;
    for (int row = range.top(); row <= range.bottom(); ++row) {
      if (row < 0 || static_cast<size_t>(row) >= selected_.size() || selected_[row]) continue;
      selected_[row] = true;
      ++selected_count_;
      if (first_selected_ < 0 || row < first_selected_) first_selected_ = row;
    }
  }
  selection_read_ = true;
}

void QtTrackList::HoldRecords(std::shared_ptr<ct::CatalogStore> store) {
  model_->Hold(std::move(store));
}

int32_t QtTrackList::AddRow(std::string_view caption, ct::TagRecord* data) {
  return model_->Append(caption, data);
}

void QtTrackList::AddSubItem(int32_t row, std::string_view text) {
  model_->AppendSubItem(row, text);
}

int32_t QtTrackList::RowCount() const { return model_->RowCount(); }

int32_t QtTrackList::SelectedCount() const {
  ReadSelection();
  return selected_count_;
}

bool QtTrackList::IsSelected(int32_t row) const {
  ReadSelection();
  return row >= 0 && static_cast<size_t>(row) < selected_.size() && selected_[row];
}

ct::TagRecord* QtTrackList::RowData(int32_t row) const {
  return row >= 0 && row < model_->RowCount() ? model_->Data(row) : nullptr;
}

std::string_view QtTrackList::Caption(int32_t row) const {
  return row >= 0 && row < model_->RowCount() ? model_->Caption(row) : "";
}

std::string_view QtTrackList::SubItem(int32_t row, int32_t k) const {
  return row >= 0 && row < model_->RowCount() ? model_->SubItem(row, k) : "";
}

int32_t QtTrackList::FirstSelected() const {
  ReadSelection();
  return first_selected_;
}

void QtTrackList::SortRows(const std::function<int32_t(int32_t, int32_t)>& compare) {
  model_->Sort(compare);
}

bool QtTrackList::HasFocus() const {
  // The form's active control: the widget that has the focus within the window, or will have it
  // when the window is active again.
  return view_->window()->focusWidget() == view_;
}

}  // namespace mp3shelf
