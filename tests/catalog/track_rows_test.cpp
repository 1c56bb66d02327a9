// The rows of the track list that every adapter shows: a row of a record is views of the
// record's fields, a row given its texts keeps copies of them as its own, and the sort keeps
// equal rows in their order and moves each row's selection with it.
#include "CT/catalog/track_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "fakes/global_state.h"

namespace {

TEST(TrackRowsTest, ARecordsRowViewsItsFieldsAndOwnTextsStayTheRowsOwn) {
  fakes::ResetGlobals();
  ct::TagList records;
  ct::InitTagList(records);
  ct::AppendFields(records, "/m/a.mp3", "Title", "Artist", "Album", "", "Genre", 1, 1);
  ct::TagRecord* r = records.First;

  ct::TrackRows rows;
  // Texts that die at once: the row keeps copies. Added before any hold: in Windows-1251.
  const int32_t own = rows.Add(std::string("caption"), r);
  EXPECT_TRUE(rows.AddSubItem(own, std::string(r->Artist)));
  EXPECT_TRUE(rows.AddSubItem(own, std::string("own album")));
  ct::TagCodePage = ct::CodePage::kKoi8r;
  ct::TagList koi8;
  ct::InitTagList(koi8);
  rows.Hold(records.Store);
  rows.Hold(koi8.Store);
  const int32_t filled = rows.AddRecord(r);
  EXPECT_FALSE(rows.AddSubItem(filled, "x")) << "a record's row has every sub-item already";
  ASSERT_EQ(rows.Count(), 2);

  EXPECT_EQ(rows.Caption(filled).data(), r->Title.data()) << "a view, not a copy";
  const std::string_view fields[] = {r->Artist, r->Album, r->Genre, r->Path};
  for (int k = 0; k < ct::TrackRows::kSubItems; ++k) {
    EXPECT_EQ(rows.SubItem(filled, k).data(), fields[k].data()) << k;
  }
  EXPECT_EQ(rows.SubItem(filled, 4), "");
  EXPECT_EQ(rows.Data(filled), r);
  EXPECT_EQ(rows.Page(filled), ct::CodePage::kKoi8r) << "the page of the store held last";
  // Rows made in a block and given their records afterwards, as a search's are, read the same.
  rows.AddRecordRows(2);
  rows.SetRecordRow(3, r);
  rows.SetRecordRow(2, r);
  ASSERT_EQ(rows.Count(), 4);
  for (const int32_t row : {2, 3}) {
    EXPECT_EQ(rows.Caption(row).data(), r->Title.data()) << row;
    EXPECT_EQ(rows.SubItem(row, 3).data(), r->Path.data()) << row;
    EXPECT_EQ(rows.Data(row), r) << row;
    EXPECT_EQ(rows.Page(row), ct::CodePage::kKoi8r) << row;
    EXPECT_FALSE(rows.AddSubItem(row, "x")) << row;
  }

  EXPECT_EQ(rows.Caption(own), "caption");
  EXPECT_EQ(rows.SubItem(own, 0), "Artist");
  EXPECT_EQ(rows.SubItem(own, 1), "own album");
  EXPECT_EQ(rows.SubItem(own, 2), "") << "no record field where none was given";
  EXPECT_EQ(rows.SubItemCount(own), 2);
  EXPECT_EQ(rows.Page(own), ct::CodePage::kCp1251);
  for (const char* more : {"3", "4"}) EXPECT_TRUE(rows.AddSubItem(own, more));
  EXPECT_FALSE(rows.AddSubItem(own, "5"));
  EXPECT_FALSE(rows.AddSubItem(7, "no row"));

  // The rows keep the stores alive once their lists have dropped them; a clear lets them go.
  const std::weak_ptr<ct::CatalogStore> store = records.Store;
  records = ct::TagList{};
  koi8 = ct::TagList{};
  EXPECT_FALSE(store.expired());
  rows.Clear();
  EXPECT_TRUE(store.expired());
  EXPECT_EQ(rows.Count(), 0);
  fakes::ResetGlobals();
}

TEST(TrackRowsTest, TheSortKeepsEqualRowsInOrderAndTheSelectionOnItsRows) {
  const std::vector<std::string> keys = {"c", "a", "b", "a", "c", "a"};
  ct::TrackRows rows;
  for (size_t i = 0; i < keys.size(); ++i) {
    rows.Add(keys[i], nullptr);
    rows.AddSubItem(static_cast<int32_t>(i), std::to_string(i));
  }
  for (int32_t row : {0, 3, 5}) rows.SetSelected(row, true);
  rows.SetSelected(3, true);  // twice is once
  EXPECT_EQ(rows.SelectedCount(), 3);
  EXPECT_EQ(rows.FirstSelected(), 0);

  const std::vector<int32_t> new_row =
      rows.Sort([&](int32_t a, int32_t b) { return keys[a].compare(keys[b]); });
  EXPECT_EQ(new_row, (std::vector<int32_t>{4, 0, 3, 1, 5, 2}));
  std::vector<std::string> order, selected;
  for (int32_t row = 0; row < rows.Count(); ++row) {
    order.push_back(std::string(rows.SubItem(row, 0)));
    if (rows.Selected(row)) selected.push_back(order.back());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "5", "2", "0", "4"}));
  EXPECT_EQ(selected, (std::vector<std::string>{"3", "5", "0"}));
  EXPECT_EQ(rows.SelectedCount(), 3);
  EXPECT_EQ(rows.FirstSelected(), 1);

  // Enough rows that a sort which is not stable shows it: rows of equal keys stay in the order
  // they were added in.
  ct::TrackRows many;
  for (int32_t i = 0; i < 500; ++i) {
    many.Add(std::to_string(i * 7 % 5), nullptr);
    many.AddSubItem(i, std::to_string(i));
  }
  many.Sort([&](int32_t a, int32_t b) { return many.Caption(a).compare(many.Caption(b)); });
  for (int32_t row = 1; row < many.Count(); ++row) {
    ASSERT_LE(many.Caption(row - 1), many.Caption(row));
    if (many.Caption(row - 1) == many.Caption(row)) {
      ASSERT_LT(std::stoi(std::string(many.SubItem(row - 1, 0))),
                std::stoi(std::string(many.SubItem(row, 0))));
    }
  }

  rows.ClearSelection();
  EXPECT_EQ(rows.FirstSelected(), -1);
  rows.SelectAll();
  EXPECT_EQ(rows.SelectedCount(), 6);
  rows.SetSelected(0, false);
  EXPECT_EQ(rows.SelectedCount(), 5);
  EXPECT_EQ(rows.FirstSelected(), 1);
}

}  // namespace
