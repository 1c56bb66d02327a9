#include "qtsupport/qt_text.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include "CT/text.h"

namespace mp3shelf {

QString FromCp1251(std::string_view text) {
  const std::string utf8 = ct::Cp1251ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int CompareShownNodeTexts(const QString& a, const QString& b) {
  static const QCollator collator = [] {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  return collator.compare(a, b);
}

int CompareNodeTexts(std::string_view a, std::string_view b) {
  return CompareShownNodeTexts(FromCp1251(a), FromCp1251(b));
}

}  // namespace mp3shelf
