/*
 * Drives the open and save commands through a fake form whose dialogs give queued answers, then
 * checks the global catalogue, the counters, the trees and the files on disk. Opening replaces the
 * catalogue and builds the trees; saving writes the catalogue under the base name typed in the
 * dialog. Answers and globals must be set before the command runs.
 */
#include "CT/form/index_commands.h"

#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "db_fixture.h"
#include "fakes/fakes.h"
#include "fakes/files.h"

namespace dbtest {
namespace {

class IndexCommandsTest : public TempDir {
 protected:
  fakes::FakeForm form_;
};

TEST_F(IndexCommandsTest, OpenLoadsANewCatalogueNumberedOnAndBuildsTheTrees) {
  ct::TagList saved = MakeList(WorkedExample());
  ct::SaveIndex(fakes::Disk(), Path("B"), saved);
  ct::RecordCounter = 10;
  form_.dialogs.open_answers = {Path("B.index")};
  ct::OpenDatabase(form_.ports);
  EXPECT_EQ(WorkedExample(), Tracks(ct::Catalog));
  // Numbering continues from the counter: the two records become 10 and 11, and the progress total
  // ends at 12.
  EXPECT_EQ(10, ct::Catalog.First->Index);
  EXPECT_EQ(12, ct::ProgressTotal);
  EXPECT_FALSE(form_.tree.Roots().empty());
  EXPECT_EQ(0, form_.list.RowCount());
  EXPECT_EQ(std::vector<std::string>{"База данных MP3 |*.index"}, form_.dialogs.open_filters);

  // Saved again, the records numbered from 10 give the same bytes: groups list positions in the
  // file, not the records' numbers.
  form_.dialogs.save_answers = {Path("C")};
  ct::SaveDatabase(form_.ports);
  EXPECT_EQ(DatabaseBytes(Path("B")), DatabaseBytes(Path("C")));
}

TEST_F(IndexCommandsTest, CancelledDialogsDoNothing) {
  form_.dialogs.open_answers = {""};
  form_.dialogs.save_answers = {""};
  ct::OpenDatabase(form_.ports);
  ct::SaveDatabase(form_.ports);
  ct::SaveDatabase(form_.ports);  // no answer at all
  EXPECT_EQ(nullptr, ct::Catalog.First);
  EXPECT_TRUE(form_.tree.Roots().empty());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(IndexCommandsTest, FailedOpenLeavesAnEmptyCatalogueAndNoTrees) {
  ct::ProgressTotal = 5;
  form_.dialogs.open_answers = {Path("none.index")};
  try {
    ct::OpenDatabase(form_.ports);
    ADD_FAILURE() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ("Cannot open file \"" + Path("none put") + "\". No such file or directory", e.what());
  }
  // The old catalogue is replaced before the files are read, so a failure leaves an initialised
  // list with no records, not a null one. The progress total keeps its earlier value.
  ASSERT_NE(nullptr, ct::Catalog.First);
  EXPECT_EQ(0u, ct::RecordCount(ct::Catalog));
  EXPECT_EQ(5, ct::ProgressTotal);
  EXPECT_TRUE(form_.tree.Roots().empty());
  EXPECT_EQ(Path("none.index"), form_.dialogs.OpenFileName());
}

TEST_F(IndexCommandsTest, SaveUsesTheTypedNameAndSavesAnAbsentCatalogueAsEmpty) {
  form_.dialogs.save_answers = {Path("x.index"), Path("E")};
  ct::Catalog = MakeList(WorkedExample());
  ct::SaveDatabase(form_.ports);
  ct::DisposeTagList(ct::Catalog);
  ct::SaveDatabase(form_.ports);
  std::set<std::string> want = SevenNames("x.index");
  want.merge(SevenNames("E"));
  EXPECT_EQ(want, Entries());
  // The typed name is taken whole as the base, so ".index" is appended again. Two records of 15
  // four-byte words make 120 bytes.
  EXPECT_EQ(120u, ReadBytes(Path("x.index.index")).size());
  // With no groups, a group file is just its table size, 0.
  EXPECT_EQ(W(0), ReadBytes(Path("E artist")));
  // Saving an absent catalogue must not create one.
  EXPECT_EQ(nullptr, ct::Catalog.First);
  EXPECT_EQ(std::vector<std::string>(2, "MP3 архив|*.index"), form_.dialogs.save_filters);
}

}  // namespace
}  // namespace dbtest
