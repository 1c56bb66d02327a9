/*
 * Checks a selection as an ordered chain of record pointers closed by a sentinel node, and the
 * filling of list rows from it. Read turns the chain into a vector for the first test to compare.
 * The second test selects two catalogue records in reverse, fills a fake form's list, and drops
 * both selection and catalogue before it reads the rows, so the records must outlive both.
 */
#include "CT/catalog/selection_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "CT/catalog/track_fill.h"
#include "fakes/fakes.h"
#include "fakes/global_state.h"

namespace {

std::vector<ct::TagRecord*> Read(const ct::SelectionList& s) {
  std::vector<ct::TagRecord*> out;
  // Stops at the node whose Next is null without taking its Record, so a list just started reads
  // as empty. FirstNode must not be null here.
  for (const ct::SelectionNode* n = s.FirstNode; n->Next != nullptr; n = n->Next) {
    out.push_back(n->Record);
  }
  return out;
}

TEST(SelectionListTest, KeepsAppendsInOrderBeforeOneSentinel) {
  ct::TagRecord a, b, c;
  ct::SelectionList s;
  ct::InitSelection(s);
  EXPECT_TRUE(Read(s).empty());
  const ct::SelectionNode* first = s.FirstNode;

  ct::AppendSelection(s, &a);
  ct::AppendSelection(s, &b);
  ct::AppendSelection(s, &c);
  ct::AppendSelection(s, &a);  // the same record twice is read twice
  EXPECT_EQ(Read(s), (std::vector<ct::TagRecord*>{&a, &b, &c, &a}));
  EXPECT_EQ(s.FirstNode, first);
  EXPECT_EQ(s.LastNode->Next, nullptr);
  EXPECT_EQ(s.LastNode->Record, nullptr);

  ct::InitSelection(s);  // a fresh list forgets what it held
  EXPECT_TRUE(Read(s).empty());
}

TEST(SelectionListTest, FillAddsItsRowsBelowAndHoldsTheSource) {
  fakes::ResetGlobals();
  ct::InitTagList(ct::Catalog);
  ct::AppendFields(ct::Catalog, "/m/1.mp3", "One", "A1", "B1", "", "Rock", 1, 1);
  ct::AppendFields(ct::Catalog, "/m/2.mp3", "Two", "A2", "B2", "", "Pop", 2, 2);
  fakes::FakeForm form;
  form.list.AddRow("earlier", nullptr);

  ct::SelectionList s;
  ct::InitSelection(s);
  s.Source = ct::Catalog.Store;
  // The second record goes in first: the rows must follow the order of selection, not that of the
  // catalogue.
  ct::AppendSelection(s, ct::Catalog.First->Next);
  ct::AppendSelection(s, ct::Catalog.First);
  const std::weak_ptr<ct::CatalogStore> store = ct::Catalog.Store;
  ct::ProgressTotal = 1;
  ct::FillFromSelection(s, form.list, form.progress);
  s = ct::SelectionList{};
  ct::Catalog = ct::TagList{};

  ASSERT_EQ(form.list.RowCount(), 3);
  EXPECT_EQ(form.list.Caption(0), "earlier");
  EXPECT_EQ(form.list.Caption(1), "Two");
  EXPECT_EQ(form.list.SubItem(1, 0), "A2");
  EXPECT_EQ(form.list.SubItem(1, 3), "/m/2.mp3");
  EXPECT_EQ(form.list.RowData(2)->Path, "/m/1.mp3");  // read through the rows' hold alone
  // The maximum comes from ProgressTotal, set to 1 above, while each of the two records makes a
  // step.
  EXPECT_EQ(form.progress.max, 1);
  EXPECT_EQ(form.progress.steps, 2);
  EXPECT_EQ(form.progress.position, 0);
  EXPECT_FALSE(store.expired());
  form.list.Clear();
  EXPECT_TRUE(store.expired());
  fakes::ResetGlobals();
}

}  // namespace
