#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace mp3shelf {

// A record text (Windows-1251 bytes) as the window shows it.
QString FromCp1251(std::string_view text);
// A path (the file system's bytes) as the window shows it.
QString FromPath(std::string_view path);
// A name typed or chosen in a dialog, as the file system's bytes.
std::string ToPath(const QString& path);
// UTF-8 text of the program's own (titles, messages) as a QString.
QString FromUtf8(std::string_view text);

// The order of two tree node texts (Windows-1251 bytes): ascending, case-sensitive, by the user's
// locale. Below zero, zero or above zero.
int CompareNodeTexts(std::string_view a, std::string_view b);
// The same order for texts already shown (converted with FromCp1251), so that a sort converts
// each text once instead of once per comparison.
int CompareShownNodeTexts(const QString& a, const QString& b);

}  // namespace mp3shelf
