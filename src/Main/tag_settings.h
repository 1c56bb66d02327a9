#pragma once

class QMenu;
class QWidget;

namespace mp3shelf {

// The tag settings of the window: "Читать ID3v2, если нет тега ID3v1" and "Кодировка тегов".
// They are kept with QSettings in the user's configuration folder (mp3shelf/mp3shelf.conf) and
// hold ct::DefaultScanOptions.read_id3v2 and ct::TagCodePage, which the next scan or open uses.

// Reads the kept settings into the program's; a missing or unknown value keeps the default
// (off, Windows-1251).
void LoadTagSettings();

// Adds the settings' items to `menu`: a checkable item, then a submenu with one checkable item
// per code page and a check on the current one. Choosing one changes the setting and keeps it.
void AddTagSettingsItems(QMenu* menu);

}  // namespace mp3shelf
