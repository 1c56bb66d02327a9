/*
 * Turns the core's byte strings into QStrings, tag texts by way of UTF-8, and converts paths both
 * ways with QFile's own file name coding.
 */
#include "qtsupport/qt_text.h"

#include <QFile>

#include "CT/text.h"

namespace mp3shelf {

QString FromCp1251(std::string_view text) {
  const std::string utf8 = ct::Cp1251ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromTagText(std::string_view text, ct::CodePage page) {
  const std::string utf8 = ct::TagTextToUtf8(text, page);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromPath(std::string_view path) {
  // A string_view need not end in a zero byte, so the QByteArray is made with its explicit size.
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace mp3shelf
