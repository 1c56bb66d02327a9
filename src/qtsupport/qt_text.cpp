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

template <typename TextAt>
std::vector<int32_t> NodeCollation::Order(size_t count, const TextAt& text) const {
  std::vector<int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  if (count < 2) return order;
  // Only the keys are kept while the sort runs: the sort of the largest sibling group (every
  // album of a large catalogue) must not hold a converted copy of every name besides.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(count);
  std::vector<bool> empty(count);
  for (size_t i = 0; i < count; ++i) {
    const QString shown = text(i);
    empty[i] = shown.isEmpty();
    keys.push_back(collator_.sortKey(shown));
  }
  // The collator ranks an empty text before every other one, even one whose characters all
  // collate as nothing (a soft hyphen, a control character) and so share the empty text's key.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (empty[a] || empty[b]) return empty[a] && !empty[b];
    return keys[a].compare(keys[b]) < 0;
  });
  return order;
}

std::vector<int32_t> NodeCollation::SortOrder(const std::vector<QString>& texts) const {
  return Order(texts.size(), [&](size_t i) { return texts[i]; });
}

std::vector<int32_t> NodeCollation::SortOrder(const std::vector<std::string_view>& texts) const {
  return Order(texts.size(), [&](size_t i) { return FromCp1251(texts[i]); });
}

const NodeCollation& UserNodeCollation() {
  static const NodeCollation collation{QLocale()};
  return collation;
}

int CompareShownNodeTexts(const QString& a, const QString& b) {
  return UserNodeCollation().Compare(a, b);
}

std::vector<int32_t> NodeTextOrder(const std::vector<std::string_view>& texts) {
  return UserNodeCollation().SortOrder(texts);
}

int CompareNodeTexts(std::string_view a, std::string_view b) {
  return CompareShownNodeTexts(FromCp1251(a), FromCp1251(b));
}

}  // namespace mp3shelf
