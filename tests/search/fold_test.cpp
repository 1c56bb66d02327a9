/*
 * Checks how search text is folded, transliterated and mapped between keyboard layouts. Most tests
 * keep the input and the wanted text as readable UTF-8, pass the input through the fold functions
 * and turn the folded bytes back with FoldedToUtf8 before comparing. Transliteration and key
 * mapping take text that is already folded, so their tests fold first. The random tests use fixed
 * seeds, so a failure comes back on the next run.
 */
#include "CT/search/fold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CT/text.h"

namespace {

using ct::CodePage;

TEST(FoldTest, TagTextsFoldAsTheirCodePageReadsThem) {
  const struct {
    const char* name;
    std::string utf8;  // the text as people read it, put into `page` for the test
    CodePage page;
    std::string want;  // folded, as UTF-8
  } kCases[] = {
      {"Cyrillic capitals", "ГРУППА Крови", CodePage::kCp1251, "группа крови"},
      {"ё in Windows-1251", "Ёлка ёжик", CodePage::kCp1251, "елка ежик"},
      {"ё in KOI8-R", "Ёлка ёжик", CodePage::kKoi8r, "елка ежик"},
      {"Cyrillic in UTF-8", "ЁЖИК в Тумане", CodePage::kUtf8, "ежик в тумане"},
      {"й is not и", "Йошкар-Ола", CodePage::kKoi8r, "йошкар-ола"},
      {"diacritics, Windows-1252", "Björk Guðmundsdóttir", CodePage::kCp1252,
       "bjork gudmundsdottir"},
      {"ligatures and sharp s, Latin-1", "Ærø STRAẞE Straße", CodePage::kUtf8,
       "aero strasse strasse"},
      {"Latin-1", "Ísland Çà", CodePage::kLatin1, "island ca"},
      {"Polish in UTF-8", "Łódź", CodePage::kUtf8, "lodz"},
      {"blanks", "  a \t\t b\r\n", CodePage::kCp1251, "a b"},
      {"no-break space", "a\u00A0\u00A0b", CodePage::kCp1251, "a b"},
      {"soft hyphen dropped", "ро\u00ADк", CodePage::kCp1251, "рок"},
      {"empty", "", CodePage::kKoi8r, ""},
  };
  // Blanks are folded too: "  a \t\t b\r\n" loses its outer blanks and keeps one space for the
  // inner run, giving "a b".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = ct::Utf8ToTagText(c.utf8, c.page);
    // A character missing from the page would be changed before folding, and the check below would
    // then judge another text.
    ASSERT_EQ(ct::TagTextToUtf8(bytes, c.page), c.utf8) << "the page cannot hold the text";
    EXPECT_EQ(ct::FoldedToUtf8(ct::FoldTagText(bytes, c.page)), c.want);
  }
}

// The bytes are Windows-1251 whatever page is passed. Read as KOI8-R they would give other
// letters, so FoldTagText has to recognise these texts before it decodes by page.
TEST(FoldTest, OwnTextsFoldAsWindows1251InEveryPage) {
  for (CodePage page : {CodePage::kCp1251, CodePage::kKoi8r, CodePage::kCp1252, CodePage::kLatin1,
                        CodePage::kUtf8}) {
    SCOPED_TRACE(std::string(ct::CodePageName(page)));
    for (const char* own : {"нет тега", "Неизвестный", "Безымянный", "вне жанров"}) {
      EXPECT_EQ(ct::FoldedToUtf8(ct::FoldTagText(ct::Utf8ToCp1251(own), page)),
                ct::FoldedToUtf8(ct::FoldUtf8(own)));
    }
  }
}

TEST(FoldTest, Utf8IsComposedBeforeItIsFolded) {
  // "й" as "и" and a combining breve, "é" as "e" and an acute accent.
  EXPECT_EQ(ct::FoldUtf8("\u0438\u0306\u0435\u0301"), ct::FoldUtf8("йе"));
  // The accent is composed into "é" and then dropped. What remains is ASCII, which folds to its
  // own bytes and can be compared with a literal.
  EXPECT_EQ(ct::FoldUtf8("Cafe\u0301"), "cafe");
  // A byte that begins no character is a character of its own, which no letter matches.
  EXPECT_EQ(ct::FoldedToUtf8(ct::FoldUtf8("a\xFF"
                                          "b")),
            "a\uFFFDb");
  EXPECT_EQ(ct::FoldUtf8("  x"), "x");
  std::string kept;
  // With true as the last argument a leading run of blanks is kept as one space; the trailing
  // blank is still left out.
  ct::AppendFoldedUtf8("  x ", kept, true);
  EXPECT_EQ(kept, " x");
}

// Any character: the folded forms of two single characters hold each other only when they are
// the same, and every character comes back from its folded form.
TEST(FoldTest, AByteSearchInFoldedTextsFindsOnlyWholeCharacters) {
  std::mt19937 random(17);
  std::vector<char32_t> chars = {U'а', U'я', U'ю', U'і', U'ї', U'ω', U'中', U'\U0001F600', U'ʹ'};
  for (int i = 0; i < 300; ++i) {
    // The three ranges give two-, three- and four-byte UTF-8; the highest value possible is
    // 0x10FFEF, inside Unicode. Draws may repeat.
    chars.push_back(0x100 + random() % 0x2F00);
    chars.push_back(0x4E00 + random() % 0x5000);
    chars.push_back(0x10000 + random() % 0xFFFF0);
  }
  // There is no one-byte form, so `c` must be 0x80 or more. For U+0430 the lead byte is 0xC0 |
  // 0x10 = 0xD0 and the last is 0x80 | 0x30 = 0xB0.
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x800) {
      s += static_cast<char>(0xC0 | c >> 6);
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | c >> 12);
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | c >> 18);
      s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  };
  std::vector<std::string> folded;
  for (char32_t c : chars) {
    // Letters that fold to others (capitals, with diacritics) or to nothing are left out.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string f = ct::FoldUtf8(utf8(c));
    if (ct::FoldedToUtf8(f) != utf8(c)) continue;
    folded.push_back(f);
  }
  // At most 909 characters go in; if the filter above dropped too many, the loops below would
  // prove little.
  ASSERT_GT(folded.size(), 500u);
  std::string all;
  for (const std::string& f : folded) all += f;
  for (size_t i = 0; i < folded.size(); ++i) {
    // Every character is looked for, but only in each seventh one, to keep the number of pairs
    // down.
    for (size_t j = 0; j < folded.size(); j += 7) {
      EXPECT_EQ(folded[j].find(folded[i]) != std::string::npos, folded[i] == folded[j])
          << i << " " << j;
    }
    // Found in the run of all of them at a character's start only.
    size_t starts = 0;
    // The search moves on by one byte, not by a character's length, so a match starting inside a
    // character or running across two neighbours is counted as well.
    for (size_t at = all.find(folded[i]); at != std::string::npos;
         at = all.find(folded[i], at + 1)) {
      ++starts;
    }
    // Repeated draws stand in `all` more than once, so the wanted number is the count of equal
    // entries, not 1.
    EXPECT_EQ(starts, static_cast<size_t>(std::count(folded.begin(), folded.end(), folded[i])));
  }
}

// The answer for "е" depends on what precedes it: "Елена" gives "ye" at the start of the word but
// "e" after "л", and "объект" gives "ye" after a hard sign that itself disappears. The "ї" of
// "Київ" is not a Russian letter and passes through.
TEST(FoldTest, TransliterationIsRussianLatinBgnWithoutItsMarks) {
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"Кино", "kino"},
      {"Жуки", "zhuki"},
      {"Цой", "tsoy"},
      {"Виктор Цой", "viktor tsoy"},
      {"Любовь", "lyubov"},
      {"объект", "obyekt"},
      {"щука", "shchuka"},
      {"Елена", "yelena"},
      {"Ёлка", "yelka"},
      {"отсюда", "otsyuda"},
      {"длиннее", "dlinneye"},
      {"её", "yeye"},
      {"Rock-н-ролл 2", "rock-n-roll 2"},
      {"Київ", "kiїv"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string latin;
    ct::AppendTransliteration(ct::FoldUtf8(c.text), latin);
    EXPECT_EQ(ct::FoldedToUtf8(latin), c.want);
    // ICU is held to the same wanted text, so a wrong expectation shows up apart from a wrong
    // table.
    EXPECT_EQ(ct::FoldedToUtf8(ct::IcuTransliteration(ct::FoldUtf8(c.text))), c.want);
  }
}

// The table of ICU's answers against ICU itself, on random texts of Russian letters with every
// kind of neighbour: blanks, punctuation, Latin letters, digits, other Cyrillic letters, marks.
TEST(FoldTest, TheTransliterationTableAnswersAsIcuDoes) {
  // The last six pieces repeat earlier ones, so these letters are drawn twice as often as the
  // others.
  const std::vector<std::string> pieces = {
      "а", "б", "в", "г", "д", "е", "ж", "з", "и", "й",  "к", "л", "м", "н", "о", "п", "р",
      "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ъ",  "ы", "ь", "э", "ю", "я", "ё", " ",
      "-", ".", "'", "x", "q", "7", "і", "ў", "ω", "中", "е", "ы", "э", "ь", "ъ", "й"};
  std::mt19937 random(1704);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    const std::string folded = ct::FoldUtf8(text);
    std::string latin;
    ct::AppendTransliteration(folded, latin);
    ASSERT_EQ(ct::FoldedToUtf8(latin), ct::FoldedToUtf8(ct::IcuTransliteration(folded))) << text;
  }
}

// Letters already in the target layout stay as they are. The mapping cannot always be undone: "`;"
// becomes "еж" because "ё" folds to "е", while "еж" goes back to "t;".
TEST(FoldTest, KeysOfTheOtherLayout) {
  const struct {
    const char* typed;
    const char* latin_keys_as_russian;
    const char* russian_keys_as_latin;
  } kCases[] = {
      {"rbyj", "кино", "rbyj"},
      {"Rbyj", "кино", "rbyj"},
      {"лштщ", "лштщ", "kino"},
      {",tkfz", "белая", ",tkfz"},
      {"белая", "белая", ",tkfz"},
      {"ёж", "еж", "t;"},
      {"`;", "еж", "`;"},
      {"{jhjij}", "хорошоъ", "{jhjij}"},
      {"ac/dc 2", "фс/вс 2", "ac/dc 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    const std::string folded = ct::FoldUtf8(c.typed);
    EXPECT_EQ(ct::FoldedToUtf8(ct::LatinKeysToRussian(folded)), c.latin_keys_as_russian);
    EXPECT_EQ(ct::FoldedToUtf8(ct::RussianKeysToLatin(folded)), c.russian_keys_as_latin);
  }
}

}  // namespace
