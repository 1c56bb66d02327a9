#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "CT/iface/track_list_view.h"

class QAbstractItemView;

namespace mp3shelf {

// The rows of the track list as a table of five columns. A row is its record pointer: the
// texts a fill gives a row are its record's own title, artist, album, genre and path, which live
// in the catalogue stores the model holds, so a row copies nothing and takes 16 bytes, the code
// page it shows its texts in (that of the store held when it was added) included. Texts
// that are not the record's own fields (a caller's own) are kept as views aside. Rows appended
// inside an update reach the views in one insert when the update ends.
class TrackModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kSubItems = 4;

  explicit TrackModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The picture in front of every caption.
  void SetRowIcon(const QIcon& icon) { row_icon_ = icon; }

  void BeginUpdate() { ++updates_; }
  void EndUpdate();
  void Clear();
  void Hold(std::shared_ptr<ct::CatalogStore> store);
  int32_t Append(std::string_view caption, ct::TagRecord* data);
  void AppendSubItem(int32_t row, std::string_view text);
  // Every row, also those still waiting for the end of the update.
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  ct::TagRecord* Data(int32_t row) const { return rows_[row].data; }
  ct::CodePage CodePage(int32_t row) const { return rows_[row].code_page; }
  std::string_view Caption(int32_t row) const;
  // Sub-item k of `row`, empty when the row has fewer.
  std::string_view SubItem(int32_t row, int32_t k) const;
  // Stable sort by `compare` (pre-sort row numbers); the views' selection follows the rows.
  void Sort(const std::function<int32_t(int32_t, int32_t)>& compare);
  // Heap bytes the rows take (their vector's capacity); the texts are the stores'.
  size_t row_bytes() const {
    return rows_.capacity() * sizeof(Row) + own_texts_.capacity() * sizeof(Texts);
  }

 private:
  struct Row {
    ct::TagRecord* data = nullptr;  // not owned
    int32_t own_texts = -1;         // index into own_texts_, or -1: the record's own fields
    uint8_t sub_count = 0;
    ct::CodePage code_page = ct::CodePage::kCp1251;
  };
  struct Texts {
    std::string_view caption;
    std::array<std::string_view, kSubItems> sub_items;
  };
  // The row's texts kept aside, made from its record's fields on first need.
  Texts& OwnTexts(Row& row);

  // Shows the rows appended since the last insert.
  void Flush();

  std::vector<Row> rows_;
  std::vector<Texts> own_texts_;
  int shown_ = 0;  // rows the views know of
  int updates_ = 0;
  std::vector<std::shared_ptr<ct::CatalogStore>> holds_;
  ct::CodePage code_page_ = ct::CodePage::kCp1251;  // of the store held last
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
  void HoldRecords(std::shared_ptr<ct::CatalogStore> store) override;
  int32_t AddRow(std::string_view caption, ct::TagRecord* data) override;
  void AddSubItem(int32_t row, std::string_view text) override;
  int32_t RowCount() const override;
  int32_t SelectedCount() const override;
  bool IsSelected(int32_t row) const override;
  ct::TagRecord* RowData(int32_t row) const override;
  std::string_view Caption(int32_t row) const override;
  std::string_view SubItem(int32_t row, int32_t k) const override;
  ct::CodePage RowCodePage(int32_t row) const override { return model_->CodePage(row); }
  int32_t FirstSelected() const override;
  void SortRows(const std::function<int32_t(int32_t, int32_t)>& compare) override;
  bool HasFocus() const override;

 private:
  // The selected rows as one flag per row, read from the view's selection when first asked
  // after a change, so that walking every row's state stays linear however scattered the
  // selection is.
  void ReadSelection() const;

  QAbstractItemView* view_;  // not owned
  TrackModel* model_;        // owned by view_
  mutable std::vector<bool> selected_;
  mutable int32_t selected_count_ = 0;
  mutable int32_t first_selected_ = -1;
  mutable bool selection_read_ = false;
};

}  // namespace mp3shelf
