#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The collation of tree node texts for one locale: ascending and case-sensitive. A sort goes
// through collation keys, made once per text, so that it costs one key per text and byte
// comparisons instead of one collation per pair; the order is the pairwise Compare's.
class NodeCollation {
 public:
  explicit NodeCollation(const QLocale& locale);

  int Compare(const QString& a, const QString& b) const { return collator_.compare(a, b); }
  // The positions of `texts` in sorted order; texts of equal rank keep their order.
  std::vector<int32_t> SortOrder(const std::vector<QString>& texts) const;
  // The same for texts of Windows-1251 bytes, each converted only while its key is made.
  std::vector<int32_t> SortOrder(const std::vector<std::string_view>& texts) const;

 private:
  // The order of `count` texts, text i given by text(i).
  template <typename TextAt>
  std::vector<int32_t> Order(size_t count, const TextAt& text) const;

  QCollator collator_;
};

// The collation of the user's locale, made on first use; what CompareShownNodeTexts uses.
const NodeCollation& UserNodeCollation();

// The positions of `texts` (Windows-1251 bytes) in the order CompareNodeTexts gives them; texts
// of equal rank keep their order.
std::vector<int32_t> NodeTextOrder(const std::vector<std::string_view>& texts);

}  // namespace mp3shelf
