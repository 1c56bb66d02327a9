#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "CT/catalog/track_rows.h"
#include "CT/iface/track_list_view.h"

class QAbstractItemView;
class QWidget;

namespace mp3shelf {

// The rows of the track list (ct::TrackRows) as a table of five columns: data() maps a column
// to the row's caption or sub-item. Rows appended inside an update reach the views in one insert
// when the update ends.
class TrackModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TrackModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The picture in front of every caption.
  void SetRowIcon(const QIcon& icon) { row_icon_ = icon; }

  // Every row, also those still waiting for the end of the update. Rows are changed through the
  // operations below, which tell the views.
  const ct::TrackRows& rows() const { return rows_; }
  ct::TrackRows& rows() { return rows_; }

  void BeginUpdate() { ++updates_; }
  void EndUpdate();
  void Clear();
  // Swaps the rows with `other`, outside an update: the views are reset to the new rows at once,
  // and lose their selection.
  void SwapRows(ct::TrackRows& other);
  int32_t AppendRecord(ct::TagRecord* record);
  int32_t Append(std::string_view caption, ct::TagRecord* data);
  void AppendSubItem(int32_t row, std::string_view text);
  // Stable sort by `compare` (pre-sort row numbers); the views' selection follows the rows.
  void Sort(const std::function<int32_t(int32_t, int32_t)>& compare);
  // Heap bytes the rows take; the texts are the stores'.
  size_t row_bytes() const { return rows_.row_bytes(); }

 private:
  // Shows the rows appended since the last insert.
  void Flush();
  // Shows a row appended outside an update.
  int32_t Appended(int32_t row);

  ct::TrackRows rows_;
  int shown_ = 0;  // rows the views know of
  int updates_ = 0;
  QIcon row_icon_;
};

// The track list of the window: the logic's view of a TrackModel shown in `view`, whose
// selection and focus it reports.
class QtTrackList : public ct::TrackListView {
 public:
  // Makes a TrackModel owned by `view` and sets it as the view's model.
  explicit QtTrackList(QAbstractItemView* view);

  TrackModel& model() { return *model_; }

  void BeginUpdate() override { model_->BeginUpdate(); }
  void EndUpdate() override { model_->EndUpdate(); }
  void Clear() override { model_->Clear(); }
  void HoldRecords(std::shared_ptr<ct::CatalogStore> store) override {
    model_->rows().Hold(std::move(store));
  }
  int32_t AddRecordRow(ct::TagRecord* record) override { return model_->AppendRecord(record); }
  int32_t AddRow(std::string_view caption, ct::TagRecord* data) override {
    return model_->Append(caption, data);
  }
  void AddSubItem(int32_t row, std::string_view text) override { model_->AppendSubItem(row, text); }
  int32_t RowCount() const override { return rows().Count(); }
  int32_t SelectedCount() const override;
  bool IsSelected(int32_t row) const override;
  ct::TagRecord* RowData(int32_t row) const override;
  std::string_view Caption(int32_t row) const override;
  std::string_view SubItem(int32_t row, int32_t k) const override;
  ct::CodePage RowCodePage(int32_t row) const override { return rows().Page(row); }
  int32_t FirstSelected() const override;
  void SortRows(const std::function<int32_t(int32_t, int32_t)>& compare) override {
    model_->Sort(compare);
  }
  // The list has the focus also while `partner` (a field that works on its rows) has it.
  void SetFocusPartner(const QWidget* partner) { partner_ = partner; }
  bool HasFocus() const override;

 private:
  const ct::TrackRows& rows() const { return model_->rows(); }
  // Marks the rows the view has selected, when first asked after a change of the selection, so
  // that walking every row's state stays linear however scattered the selection is.
  void ReadSelection() const;

  QAbstractItemView* view_;  // not owned
  TrackModel* model_;        // owned by view_
  mutable bool selection_read_ = false;
  const QWidget* partner_ = nullptr;  // not owned
};

}  // namespace mp3shelf
