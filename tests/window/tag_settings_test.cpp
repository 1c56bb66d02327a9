// The tag settings under "Поиск": their items, what choosing one changes and keeps, and the
// rows and nodes that keep the code page they were made in.
#include "Main/tag_settings.h"

#include <QMenu>
#include <QSettings>
#include <QToolButton>
#include <QTreeView>

#include "CT/scan/scan_folder.h"
#include "CT/text.h"
#include "Main/qt_tree.h"
#include "fakes/id3v2_writer.h"
#include "scan/temp_tree.h"
#include "window_fixture.h"

namespace window_test {
namespace {

class TagSettingsTest : public WindowTest {
 protected:
  TagSettingsTest() { QSettings(QStringLiteral("mp3shelf"), QStringLiteral("mp3shelf")).clear(); }
  ~TagSettingsTest() override {
    QSettings(QStringLiteral("mp3shelf"), QStringLiteral("mp3shelf")).clear();
  }
  void Scan(const std::string& folder) {
    dialogs.folder_answers.push_back(folder);
    Action("MP31")->trigger();
  }
  QStringList ItemTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->menu() ? a->menu()->title() : a->text());
    return texts;
  }
  QStringList Checked(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
      if (a->isChecked()) texts << a->text();
    }
    return texts;
  }
};

TEST_F(TagSettingsTest, ItemsSitBelowTheSearchAndStartAtTheDefaults) {
  QMenu* search = Control<QMenu>("N5");
  EXPECT_EQ(ItemTexts(search),
            QStringList({"Искать MP3", "Читать ID3v2, если нет тега ID3v1", "Кодировка тегов"}));
  QAction* id3v2 = Action("ReadId3v2");
  EXPECT_TRUE(id3v2->isCheckable());
  EXPECT_FALSE(id3v2->isChecked());
  QMenu* pages = Control<QMenu>("TagCodePage");
  EXPECT_EQ(ItemTexts(pages),
            QStringList({"Windows-1251", "KOI8-R", "Windows-1252", "ISO-8859-1", "UTF-8"}));
  EXPECT_EQ(Checked(pages), QStringList({"Windows-1251"}));
}

TEST_F(TagSettingsTest, AChoiceChangesTheSettingAndIsKeptForTheNextStart) {
  Action("ReadId3v2")->trigger();
  Action("CodePageKoi8r")->trigger();
  EXPECT_TRUE(ct::DefaultScanOptions.read_id3v2);
  EXPECT_EQ(ct::TagCodePage, ct::CodePage::kKoi8r);
  EXPECT_EQ(Checked(Control<QMenu>("TagCodePage")), QStringList({"KOI8-R"}));

  // A later start reads them back, and its menu shows them.
  fakes::ResetGlobals();
  mp3shelf::LoadTagSettings();
  EXPECT_TRUE(ct::DefaultScanOptions.read_id3v2);
  EXPECT_EQ(ct::TagCodePage, ct::CodePage::kKoi8r);
  form = std::make_unique<TForm1>(&dialogs, shell);
  EXPECT_TRUE(Action("ReadId3v2")->isChecked());
  EXPECT_EQ(Checked(Control<QMenu>("TagCodePage")), QStringList({"KOI8-R"}));

  Action("ReadId3v2")->trigger();
  Action("CodePageUtf8")->trigger();
  fakes::ResetGlobals();
  mp3shelf::LoadTagSettings();
  EXPECT_FALSE(ct::DefaultScanOptions.read_id3v2);
  EXPECT_EQ(ct::TagCodePage, ct::CodePage::kUtf8);

  // A value the program does not know keeps the default.
  QSettings(QStringLiteral("mp3shelf"), QStringLiteral("mp3shelf"))
      .setValue(QStringLiteral("tags/codePage"), QStringLiteral("cp866"));
  mp3shelf::LoadTagSettings();
  EXPECT_EQ(ct::TagCodePage, ct::CodePage::kCp1251);
}

TEST_F(TagSettingsTest, RowsAndNodesKeepTheCodePageTheyWereMadeIn) {
  fakes::TempTree koi, v2;
  koi.Mp3("a.mp3", fakes::Id3v1("\xEB\xC9\xCE\xCF", "\xE1\xC2\xC2\xC1"));  // KOI8-R Кино, Абба
  v2.File("b.mp3", fakes::Id3v2File(fakes::Id3v2Tag(4, {{"TIT2", fakes::Utf8Text("Beyoncé")}})));

  Scan(koi.root());
  Scan(v2.root());
  Action("CodePageKoi8r")->trigger();
  Action("ReadId3v2")->trigger();
  Scan(v2.root());
  Scan(koi.root());
  EXPECT_EQ(Column(0), QStringList({"лЙОП", "нет тега", "Beyonc?", "Кино"}));
  EXPECT_EQ(Column(1), QStringList({"бВВБ", "нет тега", "Неизвестный", "Абба"}));

  // The tree takes the page of the catalogue it is built from; the scan before the change keeps
  // its own in the rows, and the new tree's nodes read in KOI8-R.
  Action("CodePageCp1252")->trigger();
  Control<QToolButton>("SpeedButton2")->click();
  const QAbstractItemModel* tree = Control<QTreeView>("TreeView1")->model();
  const QModelIndex root = tree->index(0, 0);
  EXPECT_EQ(root.data().toString(), "Дерево поиска");
  QStringList artists;
  const QModelIndex genre = tree->index(0, 0, root);
  for (int i = 0; i < tree->rowCount(genre); ++i)
    artists << tree->index(i, 0, genre).data().toString();
  EXPECT_EQ(artists, QStringList({"Абба"}));
  EXPECT_EQ(Column(0).value(0), "лЙОП");
}

}  // namespace
}  // namespace window_test
