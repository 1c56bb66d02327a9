#include "qtsupport/qt_text.h"

#include <QCollatorSortKey>
#include <QFile>
#include <algorithm>
#include <numeric>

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

NodeCollation::NodeCollation(const QLocale& locale) : collator_(locale) {
  collator_.setCaseSensitivity(Qt::CaseSensitive);
}

std::vector<int32_t> NodeCollation::SortOrder(const std::vector<QString>& texts) const {
  std::vector<int32_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  if (texts.size() < 2) return order;
  std::vector<QCollatorSortKey> keys;
  keys.reserve(texts.size());
  for (const QString& t : texts) keys.push_back(collator_.sortKey(t));
  // The collator ranks an empty text before every other one, even one whose characters all
  // collate as nothing (a soft hyphen, a control character) and so share the empty text's key.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    const bool a_empty = texts[a].isEmpty(), b_empty = texts[b].isEmpty();
    if (a_empty || b_empty) return a_empty && !b_empty;
    return keys[a].compare(keys[b]) < 0;
  });
  return order;
}

const NodeCollation& UserNodeCollation() {
  static const NodeCollation collation{QLocale()};
  return collation;
}

int CompareShownNodeTexts(const QString& a, const QString& b) {
  return UserNodeCollation().Compare(a, b);
}

std::vector<int32_t> NodeTextOrder(const std::vector<std::string_view>& texts) {
  std::vector<QString> shown;
  shown.reserve(texts.size());
  for (std::string_view t : texts) shown.push_back(FromCp1251(t));
  return UserNodeCollation().SortOrder(shown);
}

int CompareNodeTexts(std::string_view a, std::string_view b) {
  return CompareShownNodeTexts(FromCp1251(a), FromCp1251(b));
}

}  // namespace mp3shelf
