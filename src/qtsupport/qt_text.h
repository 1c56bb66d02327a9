#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "CT/text.h"

namespace mp3shelf {

// A record text (Windows-1251 bytes) as the window shows it.
QString FromCp1251(std::string_view text);
// A record or node text in `page` as the window shows it (the program's own texts as
// themselves, see ct::TagTextToUtf8).
QString FromTagText(std::string_view text, ct::CodePage page);
// A path (the file system's bytes) as the window shows it.
QString FromPath(std::string_view path);
// A name typed or chosen in a dialog, as the file system's bytes.
std::string ToPath(const QString& path);
// UTF-8 text of the program's own (titles, messages) as a QString.
QString FromUtf8(std::string_view text);

}  // namespace mp3shelf
