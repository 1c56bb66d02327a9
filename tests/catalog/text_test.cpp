#include "CT/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(CompareTextTest, FoldsLatinLettersOnly) {
  const struct {
    const char* name;
    std::string a, b;
    int sign;
  } kCases[] = {
      {"Latin case ignored", "Abba", "aBBA", 0},
      {"letters in order", "abc", "abd", -1},
      {"a prefix first", "Abb", "abba", -1},
      {"empty first", "", "a", -1},
      // '_' is 5F: above 'A' (41), which 'a' becomes, though below 'a' (61) in byte order.
      {"folded letter against a symbol", "a", "_", -1},
      {"Cyrillic capital first", "\xC0", "\xE0", -1},    // А against а
      {"Cyrillic case kept", "\xC0\xC1", "\xE0\xC1", -1},
      {"YO before A", "\xA8", "\xC0", -1},               // Ё against А
      {"high bytes by code", "\xFF", "\x7F", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sign(ct::CompareText(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(ct::CompareText(c.b, c.a)), -c.sign);
  }
  EXPECT_EQ(ct::CompareText("b", "a"), 1);  // the difference of the codes
}

TEST(Cp1251Test, ConvertsEveryByteBothWays) {
  EXPECT_EQ(ct::Cp1251ToUtf8("A\xC0\xFF\xA8\xB9"), "AАяЁ№");
  EXPECT_EQ(ct::Cp1251ToUtf8("\x98"), "\xC2\x98");  // undefined in the code page: U+0098
  EXPECT_EQ(ct::Cp1251ToUtf8("\x88"), "€");
  EXPECT_EQ(ct::Utf8ToCp1251("нет тега"), "\xED\xE5\xF2 \xF2\xE5\xE3\xE0");

  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ct::Utf8ToCp1251(ct::Cp1251ToUtf8(all)), all);
}

TEST(Cp1251Test, UnknownOrBrokenUtf8BecomesQuestionMarks) {
  EXPECT_EQ(ct::Utf8ToCp1251("a中b"), "a?b");
  EXPECT_EQ(ct::Utf8ToCp1251("a\xD0"), "a?");    // cut short
  EXPECT_EQ(ct::Utf8ToCp1251("\xFF" "b"), "?b");  // no lead byte
}

// The order by chunks of eight bytes against a stable comparison sort with CompareText, the
// order the track list's column sort must keep: texts with long common starts (shorter than,
// exactly and longer than eight bytes), case-only differences, zero bytes and high bytes, empty
// texts, one text the start of another, and many equal ones.
TEST(CompareTextTest, OrderAgreesWithAStableCompareSort) {
  std::mt19937 random(11);
  const std::string stems[] = {"", "a", "The Artist ", "the artist ", "12345678", "1234567",
                               std::string("ab\0", 3), "\xC0\xE1\xE2\xE0", "ABCDEFGHIJKLMNOP"};
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    std::vector<std::string> texts(static_cast<size_t>(random() % 2000));
    for (std::string& t : texts) {
      t = stems[random() % std::size(stems)];
      const int extra = static_cast<int>(random() % 12);
      for (int i = 0; i < extra; ++i) {
        const char pool[] = {'a', 'A', 'b', 'B', 'z', 'Z', '0', ' ', '\0', '\x7F', '\xE0', '\xC0'};
        t += pool[random() % sizeof(pool)];
      }
    }
    const std::vector<std::string_view> keys(texts.begin(), texts.end());
    std::vector<int32_t> want(keys.size());
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), [&keys](int32_t a, int32_t b) {
      return ct::CompareText(keys[a], keys[b]) < 0;
    });
    EXPECT_EQ(want, ct::CompareTextOrder(keys));
  }
}

}  // namespace
