#include "CT/search/fold.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cassert>
#include <memory>
#include <mutex>

namespace ct {
namespace {

// ---- The units of a folded text.

constexpr char32_t kCyrillicA = 0x430, kCyrillicYa = 0x44F;
// Characters other than ASCII and "а" to "я": a lead byte, then two or three digits in base 80.
constexpr unsigned kDigitBase = 0xA0, kDigits = 80, kLeadShort = 0xF0, kLeadLong = 0xF8;
constexpr char32_t kShortRange = 8 * kDigits * kDigits;  // code points with a short form

void PutCodePoint(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp >= kCyrillicA && cp <= kCyrillicYa) {
    out += static_cast<char>(kFoldedCyrillicA + (cp - kCyrillicA));
  } else if (cp < kShortRange) {
    out += static_cast<char>(kLeadShort + cp / (kDigits * kDigits));
    out += static_cast<char>(kDigitBase + cp / kDigits % kDigits);
    out += static_cast<char>(kDigitBase + cp % kDigits);
  } else {
    const char32_t w = cp - kShortRange;
    out += static_cast<char>(kLeadLong + w / (kDigits * kDigits * kDigits));
    out += static_cast<char>(kDigitBase + w / (kDigits * kDigits) % kDigits);
    out += static_cast<char>(kDigitBase + w / kDigits % kDigits);
    out += static_cast<char>(kDigitBase + w % kDigits);
  }
}

// The character whose units start at folded[i], and how many units it takes.
char32_t UnitsAt(std::string_view folded, size_t i, size_t& length) {
  const auto lead = static_cast<unsigned char>(folded[i]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead < kDigitBase) {
    length = 1;
    return kCyrillicA + (lead - kFoldedCyrillicA);
  }
  const size_t digits = lead >= kLeadLong ? 3 : 2;
  length = 1 + digits;
  if (lead < kLeadShort || i + digits >= folded.size()) {
    length = 1;
    return 0xFFFD;  // not a folded text: no caller makes one
  }
  char32_t value = lead - (digits == 3 ? kLeadLong : kLeadShort);
  for (size_t k = 1; k <= digits; ++k) {
    value = value * kDigits + (static_cast<unsigned char>(folded[i + k]) - kDigitBase);
  }
  return digits == 3 ? value + kShortRange : value;
}

// ---- Folding one character, with ICU.

// ICU's objects are made once; a Transliterator may not be used by two threads at once, so the
// shared ones are used under this lock (only while a table is filled, or for the rare
// character outside the tables).
std::mutex& IcuLock() {
  static std::mutex lock;
  return lock;
}

icu::Transliterator& LatinAscii() {
  static const std::unique_ptr<icu::Transliterator> latin_ascii = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, parse, status));
    assert(U_SUCCESS(status));
    return t;
  }();
  return *latin_ascii;
}

bool IsDropped(char32_t cp) {
  const int8_t type = u_charType(static_cast<UChar32>(cp));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR;
}

bool IsBlank(char32_t cp) {
  return u_charType(static_cast<UChar32>(cp)) == U_CONTROL_CHAR ||
         u_isUWhiteSpace(static_cast<UChar32>(cp));
}

// The units one character folds to; blanks fold to one blank. Takes IcuLock itself.
std::string FoldCodePoint(char32_t cp) {
  if (cp < 0x80) {
    if (IsBlank(cp)) return " ";
    return std::string(1, static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp));
  }
  if (IsBlank(cp)) return " ";
  if (IsDropped(cp)) return {};
  icu::UnicodeString s(static_cast<UChar32>(cp));
  {
    std::lock_guard<std::mutex> hold(IcuLock());
    LatinAscii().transliterate(s);
  }
  s.toLower(icu::Locale::getRoot());
  std::string out;
  for (int32_t i = 0; i < s.length();) {
    char32_t c = static_cast<char32_t>(s.char32At(i));
    i += U16_LENGTH(c);
    if (c == 0x451) c = 0x435;  // ё is е
    if (IsBlank(c)) {
      out += ' ';
    } else if (!IsDropped(c)) {
      PutCodePoint(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c, out);
    }
  }
  return out;
}

// Whether a text holding `cp` may change under NFC, so that it must be composed before its
// characters are folded one by one (a decomposed "й" is "и" and a combining breve).
bool MayChangeUnderNfc(char32_t cp) {
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NFC_QUICK_CHECK) != UNORM_YES ||
         u_getCombiningClass(static_cast<UChar32>(cp)) != 0;
}

// The folded units of every character of a block of 256 code points of the Basic Multilingual
// Plane, made on first use of the block.
struct FoldBlock {
  std::array<std::string, 256> units;
  std::array<bool, 256> compose{};
};

const FoldBlock& BlockOf(char32_t cp) {
  static std::array<std::once_flag, 256> made;
  static std::array<std::unique_ptr<FoldBlock>, 256> blocks;
  const size_t b = cp >> 8;
  std::call_once(made[b], [b] {
    auto block = std::make_unique<FoldBlock>();
    for (size_t k = 0; k < 256; ++k) {
      const auto c = static_cast<char32_t>(b << 8 | k);
      // Surrogates come only from ill-formed UTF-8, which decodes to U+FFFD instead.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      block->units[k] = FoldCodePoint(c);
      block->compose[k] = MayChangeUnderNfc(c);
    }
    blocks[b] = std::move(block);
  });
  return *blocks[b];
}

// The folded units of each byte of an 8-bit code page, made on first use of the page; `simple`
// is the one unit a byte folds to, or 0 where it folds to more or to none.
struct PageFold {
  std::array<unsigned char, 256> simple{};
  std::array<std::string, 256> units;
};

PageFold MakePageFold(CodePage page) {
  PageFold fold;
  for (int b = 0; b < 256; ++b) {
    const std::string utf8 = TagTextToUtf8(std::string(1, static_cast<char>(b)), page);
    UChar32 cp = 0;
    int32_t at = 0;
    U8_NEXT(utf8.data(), at, static_cast<int32_t>(utf8.size()), cp);
    fold.units[b] = cp < 0 ? FoldCodePoint(0xFFFD) : FoldCodePoint(static_cast<char32_t>(cp));
    if (fold.units[b].size() == 1) fold.simple[b] = static_cast<unsigned char>(fold.units[b][0]);
  }
  return fold;
}

const PageFold& PageFoldOf(CodePage page) {
  static const PageFold cp1251 = MakePageFold(CodePage::kCp1251);
  static const PageFold koi8r = MakePageFold(CodePage::kKoi8r);
  static const PageFold cp1252 = MakePageFold(CodePage::kCp1252);
  static const PageFold latin1 = MakePageFold(CodePage::kLatin1);
  switch (page) {
    case CodePage::kKoi8r:
      return koi8r;
    case CodePage::kCp1252:
      return cp1252;
    case CodePage::kLatin1:
    case CodePage::kUtf8:  // its ASCII half only
      return latin1;
    default:
      return cp1251;
  }
}

// Appends folded units to a text, making every run of blanks one blank and leaving none at the
// start or the end.
class FoldedWriter {
 public:
  explicit FoldedWriter(std::string& out, bool keep_leading_blank = false)
      : out_(out), start_(out.size()), keep_leading_blank_(keep_leading_blank) {}
  void Unit(unsigned char u) {
    if (u == ' ') {
      blank_ = out_.size() > start_ || keep_leading_blank_;
      return;
    }
    if (blank_) {
      out_ += ' ';
      blank_ = false;
    }
    out_ += static_cast<char>(u);
  }
  void Units(std::string_view units) {
    for (char u : units) Unit(static_cast<unsigned char>(u));
  }
  void Restart() {
    out_.resize(start_);
    blank_ = false;
  }

 private:
  std::string& out_;
  const size_t start_;
  const bool keep_leading_blank_;
  bool blank_ = false;
};

void FoldCodePointInto(char32_t cp, FoldedWriter& writer) {
  if (cp < 0x10000) {
    writer.Units(BlockOf(cp).units[cp & 0xFF]);
  } else {
    writer.Units(FoldCodePoint(cp));
  }
}

// Folds text whose characters ICU has composed.
void FoldComposed(const icu::UnicodeString& s, FoldedWriter& writer) {
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    FoldCodePointInto(static_cast<char32_t>(c), writer);
  }
}

// ---- Transliteration.

constexpr const char* kTransliteration =
    "Russian-Latin/BGN; [\\u02B9\\u02BA\\u00B7] Remove; Latin-ASCII; Lower";

std::unique_ptr<icu::Transliterator> MakeTransliterator() {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse;
  std::unique_ptr<icu::Transliterator> t(
      icu::Transliterator::createInstance(kTransliteration, UTRANS_FORWARD, parse, status));
  assert(U_SUCCESS(status));
  return t;
}

// Each thread's own transliterator: ICU's may not be shared by threads running at once.
icu::Transliterator& ThreadTransliterator() {
  static const std::unique_ptr<icu::Transliterator> model = [] {
    std::lock_guard<std::mutex> hold(IcuLock());
    return MakeTransliterator();
  }();
  thread_local const std::unique_ptr<icu::Transliterator> own = [] {
    std::lock_guard<std::mutex> hold(IcuLock());
    return std::unique_ptr<icu::Transliterator>(model->clone());
  }();
  return *own;
}

constexpr size_t kLetters = 32;     // "а" to "я"
constexpr size_t kAfterBlank = 32;  // the letter follows no letter, mark or digit
constexpr size_t kAfterOther = 33;  // it follows a letter, mark or digit not Russian
constexpr size_t kContexts = 34;

// For each Russian letter and what comes before it, the Latin letters ICU writes for it. BGN
// looks one character back (at word starts and after vowels "е" is "ye") and in a first pass
// turns some "е", "ы" and "э" into Latin already, which the next letter then sees; so a text
// where two of these three follow each other is transliterated by ICU itself.
struct TransliterationTable {
  std::array<std::array<std::string, kLetters>, kContexts> latin;
};

std::string IcuOnUtf8(icu::Transliterator& t, const std::string& utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  t.transliterate(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

TransliterationTable MakeTable() {
  // Every context followed by every letter, and every context alone, each after a blank, in one
  // text each: ICU is slow to call, not to run.
  auto context = [](size_t c) -> std::string {
    if (c == kAfterBlank) return "";
    if (c == kAfterOther) return "b";
    std::string utf8;
    icu::UnicodeString(static_cast<UChar32>(kCyrillicA + c)).toUTF8String(utf8);
    return utf8;
  };
  std::string pairs, alone;
  for (size_t c = 0; c < kContexts; ++c) {
    alone += " " + context(c);
    for (size_t l = 0; l < kLetters; ++l) pairs += " " + context(c) + context(l);
  }
  icu::Transliterator& t = ThreadTransliterator();
  const std::string pairs_latin = IcuOnUtf8(t, pairs), alone_latin = IcuOnUtf8(t, alone);
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == ' ') {
        out.emplace_back();
        ++i;
      } else {
        out.back() += text[i++];
      }
    }
    return out;
  };
  const std::vector<std::string> pair_words = words(pairs_latin), alone_words = words(alone_latin);
  assert(pair_words.size() == kContexts * kLetters && alone_words.size() == kContexts);
  TransliterationTable table;
  for (size_t c = 0; c < kContexts; ++c) {
    const std::string& prefix = alone_words[c];
    for (size_t l = 0; l < kLetters; ++l) {
      const std::string& both = pair_words[c * kLetters + l];
      assert(both.compare(0, prefix.size(), prefix) == 0);
      table.latin[c][l] = both.substr(std::min(prefix.size(), both.size()));
    }
  }
  return table;
}

const TransliterationTable& Table() {
  static const TransliterationTable table = MakeTable();
  return table;
}

constexpr bool IsFirstPassLetter(unsigned char u) {
  // е, ы, э
  return u == kFoldedCyrillicA + 5 || u == kFoldedCyrillicA + 27 || u == kFoldedCyrillicA + 29;
}

bool IsWordCharacter(char32_t cp) {
  const uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// ---- The keyboard layouts.

// The US keys and the Russian letters they carry, in pairs; shifted keys give the same
// letters in capitals, which fold to these.
constexpr std::string_view kKeys = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`{}:<>~";
constexpr char16_t kKeyLetters[] = u"йцукенгшщзхъфывапролджэячсмитьбюёхъжбюё";

}  // namespace

void AppendFoldedUtf8(std::string_view text, std::string& out, bool keep_leading_blank) {
  FoldedWriter writer(out, keep_leading_blank);
  const PageFold& ascii = PageFoldOf(CodePage::kLatin1);
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
    if (byte < 0x80) {
      writer.Unit(ascii.simple[byte]);
      ++i;
      continue;
    }
    UChar32 cp = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), cp);
    if (cp < 0) cp = 0xFFFD;
    if (cp < 0x10000 && BlockOf(static_cast<char32_t>(cp)).compose[cp & 0xFF]) {
      writer.Restart();
      UErrorCode status = U_ZERO_ERROR;
      const icu::UnicodeString composed = icu::Normalizer2::getNFCInstance(status)->normalize(
          icu::UnicodeString::fromUTF8(
              icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
          status);
      FoldComposed(composed, writer);
      return;
    }
    FoldCodePointInto(static_cast<char32_t>(cp), writer);
  }
}

void AppendFoldedTagText(std::string_view text, CodePage page, std::string& out) {
  if (IsOwnText(text)) page = CodePage::kCp1251;
  if (page == CodePage::kUtf8) {
    AppendFoldedUtf8(text, out);
    return;
  }
  const PageFold& fold = PageFoldOf(page);
  FoldedWriter writer(out);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const unsigned char u = fold.simple[byte]) {
      writer.Unit(u);
    } else {
      writer.Units(fold.units[byte]);
    }
  }
}

std::string FoldTagText(std::string_view text, CodePage page) {
  std::string out;
  AppendFoldedTagText(text, page, out);
  return out;
}

std::string FoldUtf8(std::string_view text) {
  std::string out;
  AppendFoldedUtf8(text, out);
  return out;
}

bool HasRussianLetter(std::string_view folded) {
  for (char c : folded) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= kFoldedCyrillicA && u < kDigitBase) return true;
  }
  return false;
}

void AppendTransliteration(std::string_view folded, std::string& out) {
  for (size_t i = 1; i < folded.size(); ++i) {
    if (IsFirstPassLetter(static_cast<unsigned char>(folded[i])) &&
        IsFirstPassLetter(static_cast<unsigned char>(folded[i - 1]))) {
      out += IcuTransliteration(folded);
      return;
    }
  }
  const TransliterationTable& table = Table();
  // The signs write nothing, which may leave blanks side by side or at an end.
  FoldedWriter writer(out);
  size_t context = kAfterBlank;
  for (size_t i = 0; i < folded.size();) {
    const auto u = static_cast<unsigned char>(folded[i]);
    if (u < 0x80) {
      writer.Unit(u);
      context = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ? kAfterOther : kAfterBlank;
      ++i;
    } else if (u < kDigitBase) {
      const size_t letter = u - kFoldedCyrillicA;
      writer.Units(table.latin[context][letter]);
      context = letter;
      ++i;
    } else {
      size_t length = 0;
      const char32_t cp = UnitsAt(folded, i, length);
      writer.Units(folded.substr(i, length));
      context = IsWordCharacter(cp) ? kAfterOther : kAfterBlank;
      i += length;
    }
  }
}

std::string IcuTransliteration(std::string_view folded) {
  return FoldUtf8(IcuOnUtf8(ThreadTransliterator(), FoldedToUtf8(folded)));
}

std::string LatinKeysToRussian(std::string_view folded) {
  std::string out;
  for (size_t i = 0; i < folded.size();) {
    size_t length = 0;
    const char32_t cp = UnitsAt(folded, i, length);
    const size_t key = cp < 0x80 ? kKeys.find(static_cast<char>(cp)) : std::string_view::npos;
    char32_t letter = key == std::string_view::npos ? cp : kKeyLetters[key];
    if (letter == 0x451) letter = 0x435;
    if (letter == cp) {
      out.append(folded.substr(i, length));
    } else {
      PutCodePoint(letter, out);
    }
    i += length;
  }
  return out;
}

std::string RussianKeysToLatin(std::string_view folded) {
  std::string out;
  for (size_t i = 0; i < folded.size();) {
    const auto u = static_cast<unsigned char>(folded[i]);
    if (u >= kFoldedCyrillicA && u < kDigitBase) {
      const char16_t letter = static_cast<char16_t>(kCyrillicA + (u - kFoldedCyrillicA));
      // The first key that carries the letter: the unshifted one, and "t" for "е".
      size_t key = 0;
      while (key < kKeys.size() && kKeyLetters[key] != letter) ++key;
      if (key < kKeys.size()) {
        out += kKeys[key];
        ++i;
        continue;
      }
    }
    size_t length = 0;
    UnitsAt(folded, i, length);
    out.append(folded.substr(i, length));
    i += length;
  }
  return out;
}

std::string FoldedToUtf8(std::string_view folded) {
  std::string out;
  for (size_t i = 0; i < folded.size();) {
    size_t length = 0;
    const char32_t cp = UnitsAt(folded, i, length);
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(cp));
    out.append(bytes, static_cast<size_t>(n));
    i += length;
  }
  return out;
}

}  // namespace ct
