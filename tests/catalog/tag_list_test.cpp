/*
 * Checks the catalogue's doubly linked record list: appending at the cursor, seeking by Index,
 * disposing, and how long the store behind the records lives. AppendRecords and Indices serve the
 * tests as writer and reader, the one numbering records from the global RecordCounter and the
 * other returning those numbers in chain order. The last test joins the list to the form's rows,
 * which share ownership of a store after the catalogue has moved on to a new one.
 */
#include "CT/catalog/tag_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CT/catalog/track_fill.h"
#include "fakes/fakes.h"
#include "fakes/global_state.h"

namespace {

using ct::TagList;
using ct::TagRecord;

// Appends records whose path is "p<index>", numbered on from the counter as it stands.
void AppendRecords(TagList& list, int count) {
  for (int i = 0; i < count; ++i) {
    // The path is built before the append moves the counter on, so both carry the same number:
    // with the counter at 10, the record gets "p10" and Index 10.
    const std::string path = "p" + std::to_string(ct::RecordCounter);
    ct::AppendFields(list, path, "t", "ar", "al", "c", "g", 1, 2000);
  }
}

std::vector<int32_t> Indices(const TagList& list) {
  std::vector<int32_t> out;
  // The sentinel's Index is left out, and a null First gives an empty vector.
  for (const TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    out.push_back(r->Index);
  }
  return out;
}

// The counter and the catalogue are global, so they are reset on both sides of each test; expected
// indices that start at 0 rest on this.
class TagListTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes::ResetGlobals(); }
  void TearDown() override { fakes::ResetGlobals(); }
};

TEST_F(TagListTest, StartedListIsOneEmptySentinel) {
  TagList list;
  ct::InitTagList(list);
  ASSERT_NE(list.First, nullptr);
  EXPECT_EQ(list.First, list.Current);
  EXPECT_EQ(list.First->Next, nullptr);
  EXPECT_EQ(list.First->Prev, nullptr);
  EXPECT_EQ(ct::RecordCount(list), 0u);
}

TEST_F(TagListTest, AppendsFillTheCursorAndKeepTheChainLinked) {
  TagList list;
  ct::InitTagList(list);
  TagRecord* const first = list.First;
  {
    // The list keeps its own copies: the caller's texts are gone before they are read.
    std::string path = "/m/a.mp3", title = "Title", album = "Album";
    ct::AppendFields(list, path, title, "", album, "Comment", "Rock", 7, 1999);
  }
  AppendRecords(list, 2);

  EXPECT_EQ(list.First, first);  // the first append filled the record First pointed at
  EXPECT_EQ(Indices(list), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(ct::RecordCounter, 3);
  ASSERT_EQ(list.Current->Next, nullptr);
  // The cursor has moved on to the new sentinel, whose Prev is the last record filled.
  EXPECT_EQ(list.Current->Prev->Index, 2);
  EXPECT_EQ(first->Prev, nullptr);
  // The last pass has r on the last record, so the sentinel's back link is checked as well.
  for (const TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
    EXPECT_EQ(r->Next->Prev, r);
  }
  EXPECT_EQ(first->Path, "/m/a.mp3");
  EXPECT_EQ(first->Title, "Title");
  EXPECT_EQ(first->Artist, "");  // no default is put in
  EXPECT_EQ(first->Album, "Album");
  EXPECT_EQ(first->Comment, "Comment");
  EXPECT_EQ(first->Genre, "Rock");
  EXPECT_EQ(first->Track, 7);
  EXPECT_EQ(first->Year, 1999);
  EXPECT_FALSE(first->HasTag);  // AppendFields leaves it alone
}

TEST_F(TagListTest, IndicesGoOnFromTheCounter) {
  TagList list;
  ct::InitTagList(list);
  ct::RecordCounter = 10;
  AppendRecords(list, 3);
  EXPECT_EQ(Indices(list), (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(TagListTest, SeekRecordMovesTheCursorOrStopsAtTheEnd) {
  // Records 10 to 17. `from` -1 starts on the sentinel, where the cursor rests after appending.
  const struct {
    const char* name;
    int32_t from, to;
    bool found;
    int32_t lands;  // the Index under the cursor afterwards; -1 for the sentinel
  } kCases[] = {
      {"back", 15, 12, true, 12},
      {"forward", 12, 15, true, 15},
      {"own index", 13, 13, true, 13},
      {"from the sentinel", -1, 11, true, 11},
      {"to the last", 10, 17, true, 17},
      {"missing, forward", 12, 40, false, -1},
      {"missing, back", 15, 3, false, 10},
      {"missing from the sentinel", -1, 18, false, -1},
  };
  // A failed seek leaves the cursor where its walk ran out: looking for 40 from 12 runs forward to
  // the sentinel, looking for 3 from 15 runs back to 10, the first record. Each case builds its
  // own list, so no cursor position carries over.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 10;
    AppendRecords(list, 8);
    if (c.from >= 0) {
      ASSERT_TRUE(ct::SeekRecord(list, c.from));
    }
    EXPECT_EQ(ct::SeekRecord(list, c.to), c.found);
    ASSERT_NE(list.Current, nullptr);
    // The sentinel is told by its null Next alone; its Index is not looked at.
    if (c.lands < 0) {
      EXPECT_EQ(list.Current->Next, nullptr);
    } else {
      ASSERT_NE(list.Current->Next, nullptr);
      EXPECT_EQ(list.Current->Index, c.lands);
    }
  }
}

TEST_F(TagListTest, SeekRecordOnAnEmptyOrAbsentListFindsNothing) {
  TagList absent;
  // A list that was never started has a null cursor, which the seek must leave null.
  EXPECT_FALSE(ct::SeekRecord(absent, 0));
  EXPECT_EQ(absent.Current, nullptr);

  TagList empty;
  ct::InitTagList(empty);
  EXPECT_FALSE(ct::SeekRecord(empty, 0));
  EXPECT_EQ(empty.Current, empty.First);
}

TEST_F(TagListTest, DisposeReleasesTheRecordsAtOnce) {
  TagList list;
  ct::InitTagList(list);
  AppendRecords(list, 3);
  // This second owner keeps the store object itself alive past the dispose, so released() can
  // still be asked, and shows that the records go at the dispose and not with the last owner.
  const std::shared_ptr<ct::CatalogStore> held = list.Store;
  ct::DisposeTagList(list);
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Current, nullptr);
  EXPECT_EQ(list.Store, nullptr);
  EXPECT_TRUE(held->released());
  EXPECT_EQ(ct::RecordCount(list), 0u);
}

TEST_F(TagListTest, RowsKeepADroppedCatalogueUntilTheyAreCleared) {
  fakes::FakeForm form;
  ct::InitTagList(ct::Catalog);
  AppendRecords(ct::Catalog, 3);
  // A weak pointer, so that the test does not itself keep the old store alive.
  const std::weak_ptr<ct::CatalogStore> old_store = ct::Catalog.Store;
  ct::ProgressTotal = 3;
  ct::FillFromCatalog(ct::Catalog, form.list, form.progress);

  // A new catalogue drops the old one; the rows still reach its records.
  ct::InitTagList(ct::Catalog);
  // Set back by hand so that the new record is "p0" too: rows 0 and 3 then show equal paths from
  // two different stores.
  ct::RecordCounter = 0;
  AppendRecords(ct::Catalog, 1);
  // The second fill adds below the first, so rows 0 to 2 stay on the old records and row 3 is the
  // new one.
  ct::FillFromCatalog(ct::Catalog, form.list, form.progress);
  ASSERT_FALSE(old_store.expired());
  ASSERT_EQ(form.list.RowCount(), 4);
  for (int32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(form.list.RowData(row)->Path, "p" + std::to_string(row));
    EXPECT_EQ(form.list.RowData(row)->Index, row);
  }
  EXPECT_EQ(form.list.RowData(3)->Path, "p0");

  form.list.Clear();
  EXPECT_TRUE(old_store.expired());
  EXPECT_FALSE(ct::Catalog.Store->released());  // the current catalogue stays
}

}  // namespace
