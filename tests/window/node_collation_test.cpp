// The tree's collation through ICU's collator against Qt's QCollator, which the window sorted
// with before and which is ICU underneath on this platform: the same order, equal texts in their
// own order, in several locales, for locale names as the environment gives them, and in both
// trees that sort with the user's collation.
#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "CT/text.h"
#include "Main/qt_tree.h"
#include "cli/text_adapters.h"
#include "platform/icu_collation.h"
#include "qtsupport/qt_text.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using platform::IcuCollation;

// Pieces of node texts (UTF-8): Cyrillic with Ё and ё, letters differing only in case, digits
// that sort differently as text and as numbers, punctuation and blanks, a soft hyphen and a
// control character (both collate as nothing), and the empty text; and letters that some
// languages order their own way (Czech "ch", Danish "aa", Turkish "i", Ukrainian "ґ" and "і").
const char* const kPieces[] = {"a",
                               "A",
                               "b",
                               "B",
                               "z",
                               "Zebra",
                               "абв",
                               "АБВ",
                               "ёж",
                               "Ёж",
                               "еж",
                               "Еж",
                               "яма",
                               "Я",
                               "1",
                               "2",
                               "10",
                               "01",
                               "9",
                               " ",
                               "-",
                               ".",
                               "!",
                               "_",
                               "'",
                               "(",
                               "\u00AD",
                               "\u0001",
                               "",
                               "The Artist 1",
                               "the artist 1",
                               "Группа",
                               "ch",
                               "c",
                               "h",
                               "i",
                               "I",
                               "г",
                               "ґ",
                               "д",
                               "і",
                               "ї",
                               "й"};

// Texts made of one to three pieces, many of them repeated, in Windows-1251.
std::vector<std::string> RandomTexts(std::mt19937& random, int count) {
  std::vector<std::string> texts;
  const int pieces = static_cast<int>(std::size(kPieces));
  for (int i = 0; i < count; ++i) {
    if (!texts.empty() && random() % 5 == 0) {
      texts.push_back(texts[random() % texts.size()]);
      continue;
    }
    std::string utf8;
    const int n = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < n; ++k) utf8 += kPieces[random() % pieces];
    texts.push_back(ct::Utf8ToCp1251(utf8));
  }
  return texts;
}

// Qt's collation of node texts as the window had it: QCollator for `locale`, case-sensitive; a
// sort through its keys, the empty text first, as its pairwise compare ranks it.
class QtCollation {
 public:
  explicit QtCollation(const QLocale& locale) : collator_(locale) {
    collator_.setCaseSensitivity(Qt::CaseSensitive);
  }
  int Compare(const QString& a, const QString& b) const { return collator_.compare(a, b); }
  std::vector<int32_t> SortOrder(const std::vector<QString>& texts) const {
    std::vector<QCollatorSortKey> keys;
    for (const QString& t : texts) keys.push_back(collator_.sortKey(t));
    std::vector<int32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      if (texts[a].isEmpty() || texts[b].isEmpty())
        return texts[a].isEmpty() && !texts[b].isEmpty();
      return keys[a].compare(keys[b]) < 0;
    });
    return order;
  }
  // The stable sort that asks the collator about every pair.
  std::vector<int32_t> PairwiseOrder(const std::vector<QString>& texts) const {
    std::vector<int32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return Compare(texts[a], texts[b]) < 0; });
    return order;
  }

 private:
  QCollator collator_;
};

// Texts of bytes in `pages` (cycled through) as the window shows them.
std::vector<QString> Shown(const std::vector<std::string>& texts,
                           const std::vector<ct::CodePage>& pages) {
  std::vector<QString> shown;
  for (size_t i = 0; i < texts.size(); ++i) {
    shown.push_back(mp3shelf::FromTagText(texts[i], pages[i % pages.size()]));
  }
  return shown;
}

std::vector<std::string_view> Views(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// The pieces, every one twice over so that equal texts meet, then random texts of them; each set
// sorted by `icu` and by `qt`, which must agree with each other and with Qt's pairwise compare.
void ExpectSameOrders(const ct::Collation& icu, const QtCollation& qt, std::mt19937& random) {
  std::vector<std::vector<std::string>> sets;
  std::vector<std::string> pieces;
  for (int round = 0; round < 2; ++round) {
    for (const char* p : kPieces) pieces.push_back(ct::Utf8ToCp1251(p));
  }
  sets.push_back(pieces);
  for (int trial = 0; trial < 20; ++trial) sets.push_back(RandomTexts(random, 1 + trial * 15));
  const std::vector<ct::CodePage> kCp1251 = {ct::CodePage::kCp1251};
  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE("set " + std::to_string(i));
    const std::vector<QString> shown = Shown(sets[i], kCp1251);
    const std::vector<int32_t> want = qt.SortOrder(shown);
    ASSERT_EQ(want, qt.PairwiseOrder(shown));
    ASSERT_EQ(icu.SortOrder(Views(sets[i]), {}), want);
  }
  // Texts in other code pages, each read in its own.
  const std::vector<ct::CodePage> kPages = {ct::CodePage::kKoi8r, ct::CodePage::kUtf8,
                                            ct::CodePage::kCp1252, ct::CodePage::kCp1251};
  std::vector<std::string> mixed;
  for (int i = 0; i < 200; ++i) {
    std::string utf8;
    for (int k = 0; k < 3; ++k) utf8 += kPieces[random() % std::size(kPieces)];
    mixed.push_back(ct::Utf8ToTagText(utf8, kPages[i % kPages.size()]));
  }
  std::vector<ct::CodePage> pages;
  for (size_t i = 0; i < mixed.size(); ++i) pages.push_back(kPages[i % kPages.size()]);
  EXPECT_EQ(icu.SortOrder(Views(mixed), pages), qt.SortOrder(Shown(mixed, kPages)));
}

TEST(NodeCollationTest, IcuSortsAsQtsCollatorInEveryLocale) {
  const QLocale kLocales[] = {QLocale::c(),
                              QLocale(QLocale::Russian, QLocale::Russia),
                              QLocale(QLocale::English, QLocale::UnitedStates),
                              QLocale(QLocale::German, QLocale::Germany),
                              QLocale(QLocale::Swedish, QLocale::Sweden),
                              QLocale()};
  std::mt19937 random(20240611);
  for (const QLocale& locale : kLocales) {
    SCOPED_TRACE(locale.name().toStdString());
    const IcuCollation icu(platform::CollationLocaleOfName(locale.name().toStdString()));
    ExpectSameOrders(icu, QtCollation(locale), random);
  }
  SCOPED_TRACE("the user's");
  ExpectSameOrders(platform::UserCollation(), QtCollation(QLocale()), random);
}

// Locale names as LANG and its neighbours hold them, each read by Qt as the name of its default
// locale and by the adapter: the same order.
TEST(NodeCollationTest, LocaleNamesOfTheEnvironmentGiveQtsOrder) {
  const char* const kNames[] = {"C",           "POSIX",
                                "C.UTF-8",     "",
                                "ru_RU.UTF-8", "RU_ru",
                                "ru",          "ru_US",
                                "de_DE@euro",  "sv_SE.ISO-8859-1",
                                "sv_FI",       "en_GB",
                                "en_US_POSIX", "uk_UA.KOI8-U",
                                "sr_RS@latin", "sr_Latn_RS",
                                "xx_YY",       "1a_BB",
                                "abcd_EF",     "tr_TR",
                                "da_DK",       "cs_CZ",
                                "pl_PL",       "es_ES@traditional"};
  std::mt19937 random(11);
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const IcuCollation icu(platform::CollationLocaleOfName(name));
    ExpectSameOrders(icu, QtCollation(QLocale(QString::fromLatin1(name))), random);
  }
}

// Which variable names the locale, as Qt reads them for its default locale.
TEST(NodeCollationTest, TheLocaleIsTakenFromTheEnvironmentAsQtTakesIt) {
  const struct {
    const char *lc_all, *lc_messages, *lang, *language, *want;
  } kCases[] = {
      {"", "", "", "", "C"},
      {"", "", "ru_RU.UTF-8", "", "ru_RU"},
      {"", "de_DE.UTF-8", "ru_RU.UTF-8", "", "de_DE"},
      {"sv_SE", "de_DE.UTF-8", "ru_RU.UTF-8", "", "sv_SE"},
      {"C", "", "ru_RU.UTF-8", "", "C"},
      {"POSIX", "", "ru_RU.UTF-8", "de", "C"},
      {"", "", "C.UTF-8", "", "C"},
      {"", "", "C.UTF-8", "de_DE:en", "de_DE"},
      {"", "", "ru_RU.UTF-8", "ru", "ru_RU"},
      {"", "", "ru_RU.UTF-8", "ru_RU:en", "ru_RU"},
      {"", "", "ru_RU.UTF-8", "en_GB:ru", "en_GB"},
      {"", "", "ru.UTF-8", "ru_UA", "ru_UA"},
      {"", "", "ru_RU.UTF-8", "xx", "C"},
      {"", "", "ru_RU.UTF-8", ":de", "ru_RU"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.lc_all) + "|" + c.lc_messages + "|" + c.lang + "|" + c.language);
    EXPECT_EQ(platform::CollationLocale(c.lc_all, c.lc_messages, c.lang, c.language), c.want);
  }
}

TEST(NodeCollationTest, CaseOnlyDifferencesStaySeparateAndEqualTextsKeepTheirOrder) {
  const IcuCollation collation("ru_RU");
  const std::vector<std::string> texts = {"b", "B", "a", "b", "A", "", "a"};
  const std::vector<int32_t> order = collation.SortOrder(Views(texts), {});
  EXPECT_EQ(order, (std::vector<int32_t>{5, 2, 6, 4, 0, 3, 1}))
      << "the empty text first; a, A and b, B apart, lower case first, equal ones as they came";
}

// A node's place before the sort.
struct Numbered : ct::NodeData {
  explicit Numbered(size_t n) : number(static_cast<int32_t>(n)) {}
  int32_t number;
};

// Both trees that sort with the user's collation give the order of Qt's collator.
TEST_F(WindowTest, BothTreesSortChildrenAsQtsCollator) {
  std::mt19937 random(7);
  const std::vector<std::string> texts = RandomTexts(random, 300);
  const std::vector<int32_t> want =
      QtCollation(QLocale()).PairwiseOrder(Shown(texts, {ct::CodePage::kCp1251}));

  mp3shelf::QtTree& window_tree = form->tree();
  mp3shelf::TextTree text_tree(platform::UserCollation());
  const ct::TreeNode window_root = window_tree.AddRoot("root");
  const ct::TreeNode text_root = text_tree.AddRoot("root");
  for (size_t i = 0; i < texts.size(); ++i) {
    window_tree.AddChild(window_root, texts[i], std::make_unique<Numbered>(i));
    text_tree.AddChild(text_root, texts[i], std::make_unique<Numbered>(i));
  }
  window_tree.SortChildren(window_root);
  text_tree.SortChildren(text_root);

  std::vector<int32_t> window_order, text_order;
  for (const auto& child : mp3shelf::QtTree::NodeOf(window_root)->children) {
    window_order.push_back(static_cast<Numbered*>(child->data.get())->number);
  }
  for (ct::TreeNode child : text_tree.Children(text_root)) {
    text_order.push_back(static_cast<Numbered*>(text_tree.Data(child))->number);
  }
  EXPECT_EQ(window_order, want);
  EXPECT_EQ(text_order, want);
}

}  // namespace
}  // namespace window_test
