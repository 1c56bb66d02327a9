// The tree's sort by collation keys against the collator's own pairwise comparison: the same
// order, equal texts in their own order, in several locales and in both trees that sort with it.
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "CT/text.h"
#include "Main/qt_tree.h"
#include "cli/text_adapters.h"
#include "qtsupport/qt_text.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using mp3shelf::NodeCollation;

// Pieces of node texts (UTF-8): Cyrillic with Ё and ё, letters differing only in case, digits
// that sort differently as text and as numbers, punctuation and blanks, a soft hyphen and a
// control character (both collate as nothing), and the empty text.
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
                               "Группа"};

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

std::vector<QString> Shown(const std::vector<std::string>& texts) {
  std::vector<QString> shown;
  for (const std::string& t : texts) shown.push_back(mp3shelf::FromCp1251(t));
  return shown;
}

// The reference: a stable sort that asks the collator about every pair.
std::vector<int32_t> PairwiseOrder(const NodeCollation& collation,
                                   const std::vector<QString>& texts) {
  std::vector<int32_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return collation.Compare(texts[a], texts[b]) < 0; });
  return order;
}

TEST(NodeCollationTest, KeysSortAsThePairwiseCompareInEveryLocale) {
  const QLocale kLocales[] = {QLocale::c(),
                              QLocale(QLocale::Russian, QLocale::Russia),
                              QLocale(QLocale::English, QLocale::UnitedStates),
                              QLocale(QLocale::German, QLocale::Germany),
                              QLocale(QLocale::Swedish, QLocale::Sweden),
                              QLocale()};
  std::mt19937 random(20240611);
  for (const QLocale& locale : kLocales) {
    SCOPED_TRACE(locale.name().toStdString());
    const NodeCollation collation(locale);
    // Every piece once, twice over, so that equal texts meet.
    std::vector<std::string> pieces;
    for (int round = 0; round < 2; ++round) {
      for (const char* p : kPieces) pieces.push_back(ct::Utf8ToCp1251(p));
    }
    const std::vector<QString> shown = Shown(pieces);
    EXPECT_EQ(collation.SortOrder(shown), PairwiseOrder(collation, shown));
    for (int trial = 0; trial < 20; ++trial) {
      const std::vector<QString> texts = Shown(RandomTexts(random, 1 + trial * 15));
      ASSERT_EQ(collation.SortOrder(texts), PairwiseOrder(collation, texts)) << "trial " << trial;
    }
  }
}

TEST(NodeCollationTest, CaseOnlyDifferencesStaySeparateAndEqualTextsKeepTheirOrder) {
  const NodeCollation collation(QLocale(QLocale::Russian, QLocale::Russia));
  const std::vector<QString> texts = {"b", "B", "a", "b", "A", "", "a"};
  const std::vector<int32_t> order = collation.SortOrder(texts);
  ASSERT_EQ(order.size(), texts.size());
  EXPECT_EQ(order.front(), 5) << "the empty text first";
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_LE(collation.Compare(texts[order[i - 1]], texts[order[i]]), 0) << i;
    if (texts[order[i - 1]] == texts[order[i]]) {
      EXPECT_LT(order[i - 1], order[i]) << i;
    }
  }
  EXPECT_NE(collation.Compare("a", "A"), 0);
}

// A node's place before the sort.
struct Numbered : ct::NodeData {
  explicit Numbered(size_t n) : number(static_cast<int32_t>(n)) {}
  int32_t number;
};

// Both trees that sort with the user's collation give the pairwise order.
TEST_F(WindowTest, BothTreesSortChildrenAsThePairwiseCompare) {
  std::mt19937 random(7);
  const std::vector<std::string> texts = RandomTexts(random, 300);
  std::vector<int32_t> want(texts.size());
  std::iota(want.begin(), want.end(), 0);
  std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) {
    return mp3shelf::CompareNodeTexts(texts[a], texts[b]) < 0;
  });

  mp3shelf::QtTree& window_tree = form->tree();
  mp3shelf::TextTree text_tree{mp3shelf::TextTree::Order(mp3shelf::NodeTextOrder)};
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
