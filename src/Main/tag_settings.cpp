/*
 * Keeps the tag-reading choices in step between the program's global settings, the stored
 * configuration and a menu. LoadTagSettings fills the globals from the store; each menu choice
 * then writes both the global and the store at once. It has to run before AddTagSettingsItems,
 * which reads the globals only once, to set the first check marks.
 */
#include "Main/tag_settings.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <string>

#include "CT/scan/scan_folder.h"
#include "CT/text.h"

namespace mp3shelf {

namespace {

const char* const kReadId3v2Key = "tags/readId3v2";
const char* const kCodePageKey = "tags/codePage";

struct PageItem {
  ct::CodePage page;
  const char* name;  // the item's objectName
  const char* text;
};
// The store holds the name from ct::CodePageName, not these strings, so rewording them leaves kept
// settings readable.
constexpr PageItem kPages[] = {
    {ct::CodePage::kCp1251, "CodePageCp1251", "Windows-1251"},
    {ct::CodePage::kKoi8r, "CodePageKoi8r", "KOI8-R"},
    {ct::CodePage::kCp1252, "CodePageCp1252", "Windows-1252"},
    {ct::CodePage::kLatin1, "CodePageLatin1", "ISO-8859-1"},
    {ct::CodePage::kUtf8, "CodePageUtf8", "UTF-8"},
};

// The file lives in the user's configuration folder, named after the program whatever the
// application's own names say.
void Keep(const char* key, const QVariant& value) {
  QSettings(QStringLiteral("mp3shelf"), QStringLiteral("mp3shelf")).setValue(key, value);
}

}  // namespace

void LoadTagSettings() {
  QSettings settings(QStringLiteral("mp3shelf"), QStringLiteral("mp3shelf"));
  ct::DefaultScanOptions.read_id3v2 = settings.value(kReadId3v2Key, false).toBool();
  ct::CodePage page = ct::CodePage::kCp1251;
  const std::string name = settings.value(kCodePageKey).toString().toStdString();
  // Names the default again, so the result doesn't depend on what a failed lookup leaves in page.
  ct::TagCodePage = ct::CodePageOfName(name, page) ? page : ct::CodePage::kCp1251;
}

void AddTagSettingsItems(QMenu* menu) {
  QAction* id3v2 = menu->addAction(QStringLiteral("Читать ID3v2, если нет тега ID3v1"));
  id3v2->setObjectName(QStringLiteral("ReadId3v2"));
  id3v2->setCheckable(true);
  id3v2->setChecked(ct::DefaultScanOptions.read_id3v2);
  // Connected after setChecked, so showing the loaded value doesn't write it back.
  QObject::connect(id3v2, &QAction::toggled, menu, [](bool on) {
    ct::DefaultScanOptions.read_id3v2 = on;
    Keep(kReadId3v2Key, on);
  });

  QMenu* pages = menu->addMenu(QStringLiteral("Кодировка тегов"));
  pages->setObjectName(QStringLiteral("TagCodePage"));
  auto* group = new QActionGroup(pages);
  group->setExclusive(true);
  for (const PageItem& item : kPages) {
    QAction* action = pages->addAction(QString::fromUtf8(item.text));
    action->setObjectName(QString::fromLatin1(item.name));
    action->setCheckable(true);
    action->setChecked(ct::TagCodePage == item.page);
    group->addAction(action);
    const ct::CodePage page = item.page;
    // Uses triggered, not toggled: in an exclusive group toggled also fires for the item that
    // loses its check, which would store the old page too.
    QObject::connect(action, &QAction::triggered, menu, [page] {
      ct::TagCodePage = page;
      const std::string_view name = ct::CodePageName(page);
      // The length is passed because a string_view need not end in a null character.
      Keep(kCodePageKey, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    });
  }
}

}  // namespace mp3shelf
