// "Искать MP3", "Очистить список", the column sort and the error box, driven through the form's
// own menu items and header.
#include <QLabel>
#include <QTest>
#include <cctype>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "CT/text.h"
#include "window_fixture.h"

namespace window_test {
namespace {

class SearchTest : public WindowTest {
 protected:
  SearchTest() {
    a_ = folder_a.AddTrack("a.mp3", {"Песня", "Группа", "Альбом", 17});
    b_ = folder_a.AddTrack("b.mp3", {"Second", "Artist", "Album", 255});
    c_ = folder_b.AddTrack("c.mp3", {"Третья", "", "", 0});
  }
  void Scan(const std::string& folder) {
    dialogs.folder_answers.push_back(folder);
    Action("MP31")->trigger();
  }

  TempTree folder_a, folder_b;
  std::string a_, b_, c_;
};

TEST_F(SearchTest, ScanListsTracksAndASecondScanAddsBelow) {
  Scan(folder_a.root());
  EXPECT_EQ(dialogs.picker_title, "Выберите каталог для поиска MP3");
  EXPECT_EQ(Column(0), QStringList({"Песня", "Second"}));
  EXPECT_EQ(Column(1), QStringList({"Группа", "Artist"}));
  EXPECT_EQ(Column(2), QStringList({"Альбом", "Album"}));
  EXPECT_EQ(Column(3).value(0), "Rock");
  EXPECT_EQ(Column(4), QStringList({QString::fromStdString(a_), QString::fromStdString(b_)}));
  EXPECT_EQ(form->track_list().RowData(1)->Path, b_);
  const std::weak_ptr<ct::CatalogStore> first_store = ct::Catalog.Store;

  Scan(folder_b.root());
  EXPECT_EQ(Column(0), QStringList({"Песня", "Second", "Третья"}));
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 1u) << "the catalogue holds the last scan only";
  EXPECT_EQ(ct::Catalog.First->Index, 0);
  EXPECT_EQ(form->track_list().RowData(0)->Title, ct::Utf8ToCp1251("Песня"))
      << "rows of the older scan still read their records";

  dialogs.folder_answers.push_back("");  // cancelled
  Action("MP31")->trigger();
  EXPECT_EQ(List()->model()->rowCount(), 3);
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 1u);

  Action("N6")->trigger();
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(ct::Catalog.First, nullptr);
  EXPECT_TRUE(first_store.expired()) << "an emptied list lets a dropped catalogue go";
}

TEST_F(SearchTest, ScanOfAFolderWithoutTracksKeepsTheRows) {
  Scan(folder_a.root());
  TempTree empty;
  Scan(empty.root());
  EXPECT_EQ(List()->model()->rowCount(), 2);
  EXPECT_EQ(ct::ProgressTotal, 0);
}

TEST_F(SearchTest, AFolderWithADanglingLinkIsListedWholeWithOneErrorBox) {
  const std::string missing = folder_b.root() + "/gone.mp3";
  folder_b.AddLink("z.mp3", missing);
  folder_b.AddTrack("zz.mp3", {"После", "", "", 0});
  BoxWatcher watcher;
  Scan(folder_b.root());
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.boxes[0].title, "mp3shelf");
  EXPECT_EQ(watcher.boxes[0].text, QString::fromStdString("Cannot open file \"" + folder_b.root() +
                                                          "/z.mp3\". No such file or directory"));
  EXPECT_EQ(Column(0), QStringList({"Третья", "нет тега", "После"})) << "listed whole";
  EXPECT_EQ(Column(4).value(1), QString::fromStdString(folder_b.root() + "/z.mp3"));
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 3u);
  EXPECT_EQ(Control<QLabel>("StatusBar1Panel0")->text(), "3");

  Scan(folder_a.root());
  EXPECT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(Column(0), QStringList({"Третья", "нет тега", "После", "Песня", "Second"}));
  EXPECT_EQ(Control<QLabel>("StatusBar1Panel0")->text(), "5") << "the rows listed";
}

// Any exception out of a command: the message as UTF-8 in a critical box, and the next command
// runs as usual.
TEST_F(WindowTest, ErrorInAnyHandlerShowsItsMessage) {
  class FailingPicker : public fakes::FakeDialogs {
   public:
    std::string PickFolder(std::string_view, uint32_t) override {
      throw ct::Error("Сбой: \"/m/ä.mp3\"");
    }
  } failing;
  TForm1 window(&failing, shell);
  BoxWatcher watcher;
  window.MP31Click();
  window.MP31Click();
  ASSERT_EQ(watcher.boxes.size(), 2u);
  EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.boxes[0].text, "Сбой: \"/m/ä.mp3\"");
}

class SortTest : public WindowTest {};

TEST_F(SortTest, ColumnClickSortsByCompareTextAndStably) {
  // Latin letters rank without case ("b" and "B" keep their order), Cyrillic ones with it
  // (capital first), a prefix before the longer text.
  FillTitles({"abc", "б", "b", "Б", "B", "ab"});
  List()->selectRow(2);  // "b"
  EXPECT_EQ(form->track_list().FirstSelected(), 2);
  ClickColumn(0);
  EXPECT_EQ(ct::SortColumn, 0);
  EXPECT_EQ(Column(0), QStringList({"ab", "abc", "b", "B", "Б", "б"}));
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(form->track_list().RowData(row)->Title, form->track_list().Caption(row))
        << "rows keep their records";
  }
  EXPECT_EQ(form->track_list().SelectedCount(), 1);
  EXPECT_EQ(Column(0).value(form->track_list().FirstSelected()), "b")
      << "the selection stays on its row";

  ClickColumn(4);  // "Путь": the paths were given in reverse order
  EXPECT_EQ(ct::SortColumn, 4);
  EXPECT_EQ(Column(0), QStringList({"ab", "B", "Б", "b", "б", "abc"}));
  ClickColumn(4);
  EXPECT_EQ(Column(0), QStringList({"ab", "B", "Б", "b", "б", "abc"})) << "again ascending";

  // Rows added after a sort go to the end, in catalogue order.
  FillTitles({"z", "a"});
  EXPECT_EQ(Column(0).mid(6), QStringList({"z", "a"}));
}

// Hundreds of rows of equal rank keep their order: below a few dozen rows even an unstable sort
// would keep it.
TEST_F(SortTest, ManyRowsOfEqualRankKeepTheirOrder) {
  const char* const kTitles[] = {"b", "A", "B", "a"};
  std::vector<std::string> titles;
  for (int i = 0; i < 400; ++i) titles.push_back(kTitles[i % 4]);
  FillTitles(titles);
  const QStringList paths = Column(4);
  QStringList want;
  for (char rank : {'a', 'b'}) {
    for (int row = 0; row < 400; ++row) {
      if (std::tolower(titles[row][0]) == rank) want << paths[row];
    }
  }
  ClickColumn(0);
  EXPECT_EQ(Column(4), want);
}

}  // namespace
}  // namespace window_test
