#include "CT/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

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
constexpr ct::CodePage kEightBit[] = {ct::CodePage::kCp1251, ct::CodePage::kKoi8r,
                                      ct::CodePage::kCp1252, ct::CodePage::kLatin1};

// What the C library's own converter makes of `bytes` in the code page it calls `name`; a byte
// it has no character for is taken as the control character of its own code.
std::string IconvToUtf8(const char* name, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", name);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
  std::string out;
  for (char c : bytes) {
    char in[1] = {c};
    char buf[8];
    char* from = in;
    char* to = buf;
    size_t left = 1, room = sizeof buf;
    if (iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1)) {
      const auto code = static_cast<unsigned char>(c);
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out.append(buf, static_cast<size_t>(to - buf));
    }
  }
  iconv_close(cd);
  return out;
}

TEST(CodePageTest, EightBitPagesAgreeWithTheCLibraryAndRoundTrip) {
  std::string high;
  for (int c = 0x20; c < 0x100; ++c) high += static_cast<char>(c);
  const struct {
    ct::CodePage page;
    const char* iconv_name;
  } kPages[] = {{ct::CodePage::kCp1251, "CP1251"},
                {ct::CodePage::kKoi8r, "KOI8-R"},
                {ct::CodePage::kCp1252, "CP1252"},
                {ct::CodePage::kLatin1, "ISO-8859-1"}};
  for (const auto& p : kPages) {
    SCOPED_TRACE(p.iconv_name);
    const std::string shown = ct::TagTextToUtf8(high, p.page);
    EXPECT_EQ(shown, IconvToUtf8(p.iconv_name, high));
    EXPECT_EQ(ct::Utf8ToTagText(shown, p.page), high);
  }
}

TEST(CodePageTest, OneTextInEveryPage) {
  const struct {
    const char* name;
    std::string bytes;
    const char* want[5];  // cp1251, koi8-r, cp1252, latin1, utf-8
  } kCases[] = {
      {"Latin-1 e acute",
       "Beyonc\xE9",
       {"Beyoncй", "BeyoncИ", "Beyoncé", "Beyoncé", "Beyonc\uFFFD"}},
      {"KOI8-R Kino",
       "\xEB\xC9\xCE\xCF",
       {"лЙОП", "Кино", "ëÉÎÏ", "ëÉÎÏ", "\uFFFD\uFFFD\uFFFD\uFFFD"}},
      {"UTF-8 Kino",
       "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",
       {"РљРёРЅРѕ", "п\u00A0п╦п╫п╬", "ÐšÐ¸Ð½Ð¾", "Ð\u009AÐ¸Ð½Ð¾", "Кино"}},
      {"Windows-1252 euro", "\x80", {"Ђ", "\u2500", "€", "\u0080", "\uFFFD"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(ct::TagTextToUtf8(c.bytes, static_cast<ct::CodePage>(p)), c.want[p]) << p;
    }
  }
}

TEST(CodePageTest, TheProgramsOwnTextsReadTheSameInEveryPage) {
  for (const char* own : {"нет тега", "Неизвестный", "Безымянный", "вне жанров", "Дерево поиска",
                          "Альбомы", "Сборники"}) {
    SCOPED_TRACE(own);
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(ct::TagTextToUtf8(ct::Utf8ToCp1251(own), static_cast<ct::CodePage>(p)), own);
    }
  }
  // Only the whole text: a tag text that begins like one is read in its page.
  EXPECT_EQ(ct::TagTextToUtf8(ct::Utf8ToCp1251("нет тегаX"), ct::CodePage::kCp1252), "íåò òåãàX");
}

// Every converter that reads UTF-8 takes the same characters and refuses the same bytes, at both
// edges of each bound. A character is shown as its bytes, kept as its bytes in UTF-8 and stored as
// one byte in an 8-bit page (its own, or "?"); a refused sequence is refused byte by byte, each
// byte shown as U+FFFD and stored as "?".
TEST(CodePageTest, Utf8IsCheckedBothWays) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } kCases[] = {
      {"ASCII", "x", true},
      {"two bytes, lowest", "\xC2\x80", true},
      {"two bytes, highest", "\xDF\xBF", true},
      {"three bytes, lowest", "\xE0\xA0\x80", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"first after the surrogates", "\xEE\x80\x80", true},
      {"three bytes, highest", "\xEF\xBF\xBF", true},
      {"four bytes, lowest", "\xF0\x90\x80\x80", true},
      {"four-byte character", "\xF0\x9F\x98\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"first surrogate", "\xED\xA0\x80", false},
      {"last high surrogate", "\xED\xAF\xBF", false},
      {"first low surrogate", "\xED\xB0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"overlong zero in two", "\xC0\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong U+007F", "\xC1\xBF", false},
      {"overlong zero in three", "\xE0\x80\x80", false},
      {"overlong U+07FF", "\xE0\x9F\xBF", false},
      {"overlong zero in four", "\xF0\x80\x80\x80", false},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"lead byte FF", "\xFF", false},
      {"lone continuation byte", "\x80", false},
      {"two bytes cut short", "\xD0", false},
      {"three bytes cut short", "\xE0\xA0", false},
      {"four bytes cut short", "\xF0\x90\x80", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Between letters (a cut-short character is then followed by a byte that continues nothing),
    // and at the end of a text whose memory goes on with continuation bytes that are not its own.
    const std::string buffer = "a" + c.bytes + "\x80\x80\x80";
    for (const std::string_view tail : {"b", ""}) {
      const std::string owned = "a" + c.bytes + std::string(tail);
      const std::string_view text =
          tail.empty() ? std::string_view(buffer).substr(0, 1 + c.bytes.size()) : owned;
      std::string shown(text), stored(text);
      if (!c.valid) {
        shown = "a";
        for (size_t i = 0; i < c.bytes.size(); ++i) shown += "\uFFFD";
        shown += tail;
        stored = "a" + std::string(c.bytes.size(), '?') + std::string(tail);
      }
      EXPECT_EQ(ct::TagTextToUtf8(text, ct::CodePage::kUtf8), shown);
      EXPECT_EQ(ct::Utf8ToTagText(text, ct::CodePage::kUtf8), stored);
      for (ct::CodePage page : kEightBit) {
        SCOPED_TRACE(ct::CodePageName(page));
        const std::string in_page = ct::Utf8ToTagText(text, page);
        if (!c.valid) {
          EXPECT_EQ(in_page, stored);
          continue;
        }
        ASSERT_EQ(in_page.size(), 2 + tail.size()) << in_page;
        EXPECT_TRUE(in_page[1] == '?' || ct::TagTextToUtf8(in_page, page) == text) << in_page;
      }
      EXPECT_EQ(ct::Utf8ToCp1251(text), ct::Utf8ToTagText(text, ct::CodePage::kCp1251));
    }
  }
  // Into an 8-bit page, a character beyond the page, the BMP included, is one "?".
  for (ct::CodePage page : kEightBit) {
    EXPECT_EQ(ct::Utf8ToTagText("x\xF0\x9F\x98\x80y中", page), "x?y?");
  }
}

TEST(CodePageTest, NamesOfTheCommandLine) {
  for (int p = 0; p < 5; ++p) {
    ct::CodePage page;
    const auto want = static_cast<ct::CodePage>(p);
    ASSERT_TRUE(ct::CodePageOfName(ct::CodePageName(want), page));
    EXPECT_EQ(page, want);
  }
  ct::CodePage page;
  EXPECT_EQ(ct::CodePageName(ct::CodePage::kKoi8r), "koi8-r");
  for (const char* bad : {"", "CP1251", "utf8", "koi8r", "cp1251 "}) {
    EXPECT_FALSE(ct::CodePageOfName(bad, page)) << bad;
  }
}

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
