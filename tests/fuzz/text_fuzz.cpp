// CompareText and the Windows-1251 conversions over texts from the input (fuzz::SplitParts:
// three texts). CompareText is an order: zero exactly for texts equal but for ASCII letter case,
// antisymmetric, transitive, and by its codes alike to a byte order of the upper-cased texts.
// Every Windows-1251 text survives the way to UTF-8 and back, the UTF-8 being valid; any bytes
// given as UTF-8 convert without reading past their end. So do the other tag code pages: a text
// of a single-byte page is valid UTF-8 of a character a byte and comes back byte for byte (but
// the program's own texts, which are shown as Windows-1251 in every page); in UTF-8 a valid text
// is itself, and anything else still comes out valid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/text.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Expect;

int Sign(int64_t v) { return (v > 0) - (v < 0); }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The order CompareText must give, from the upper-cased texts' unsigned bytes.
int ReferenceSign(std::string_view a, std::string_view b) {
  const std::string x = Upper(a), y = Upper(b);
  const std::basic_string_view<unsigned char> ux(reinterpret_cast<const unsigned char*>(x.data()),
                                                 x.size());
  const std::basic_string_view<unsigned char> uy(reinterpret_cast<const unsigned char*>(y.data()),
                                                 y.size());
  return Sign(ux.compare(uy));
}

// The number of characters of `text` when it is valid UTF-8 (shortest forms, no surrogates, at
// most U+10FFFF), or -1.
int64_t Utf8Characters(std::string_view text) {
  int64_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t cp, least;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, least = 0x10000;
    } else {
      return -1;
    }
    if (i + len > text.size()) return -1;
    for (size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += len;
  }
  return count;
}

// The program's own texts, Windows-1251 bytes in every code page.
bool IsOwnText(std::string_view text) {
  static const std::vector<std::string> own = [] {
    std::vector<std::string> texts;
    for (const char* utf8 : {"нет тега", "Неизвестный", "Безымянный", "вне жанров", "Дерево поиска",
                             "Альбомы", "Сборники"}) {
      texts.push_back(ct::Utf8ToCp1251(utf8));
    }
    return texts;
  }();
  for (const std::string& t : own) {
    if (text == t) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  parts.resize(3);
  const std::string &a = parts[0], &b = parts[1], &c = parts[2];

  const int32_t ab = ct::CompareText(a, b);
  Expect(ct::CompareText(a, a) == 0, "a text equals itself");
  Expect(Sign(ab) == -Sign(ct::CompareText(b, a)), "antisymmetric");
  Expect(Sign(ab) == ReferenceSign(a, b), "the byte order of the upper-cased texts");
  Expect((ab == 0) == (Upper(a) == Upper(b)), "zero only for texts equal but for letter case");
  Expect(ct::CompareText(a, Upper(a)) == 0, "ASCII letter case does not count");
  if (ab <= 0 && ct::CompareText(b, c) <= 0) Expect(ct::CompareText(a, c) <= 0, "transitive");
  if (ab >= 0 && ct::CompareText(b, c) >= 0) Expect(ct::CompareText(a, c) >= 0, "transitive");

  for (const std::string& text : parts) {
    const std::string utf8 = ct::Cp1251ToUtf8(text);
    Expect(Utf8Characters(utf8) == int64_t(text.size()), "valid UTF-8, a character a byte");
    Expect(ct::Utf8ToCp1251(utf8) == text, "every Windows-1251 byte survives the round trip");
    // Any bytes taken as UTF-8: at most a byte for each given; a valid text whose characters
    // all have a Windows-1251 byte comes back unchanged.
    const std::string bytes = ct::Utf8ToCp1251(text);
    Expect(bytes.size() <= text.size(), "no more bytes than given");
    const int64_t characters = Utf8Characters(text);
    if (characters >= 0) {
      Expect(int64_t(bytes.size()) == characters, "a byte for each character of valid UTF-8");
      if (bytes.find('?') == std::string::npos) {
        Expect(ct::Cp1251ToUtf8(bytes) == text, "a text of Windows-1251 characters comes back");
      }
    }
  }
  for (const std::string& text : parts) {
    for (const ct::CodePage page :
         {ct::CodePage::kCp1251, ct::CodePage::kKoi8r, ct::CodePage::kCp1252, ct::CodePage::kLatin1,
          ct::CodePage::kUtf8}) {
      const std::string shown = ct::TagTextToUtf8(text, page);
      const int64_t characters = Utf8Characters(shown);
      Expect(characters >= 0, "every code page shows valid UTF-8");
      if (page == ct::CodePage::kUtf8) {
        if (Utf8Characters(text) >= 0) {
          Expect(shown == text, "valid UTF-8 is shown as itself");
          Expect(ct::Utf8ToTagText(text, page) == text, "and kept as itself");
        }
        continue;
      }
      Expect(characters == int64_t(text.size()), "a character for each byte");
      if (!IsOwnText(text) || page == ct::CodePage::kCp1251) {
        Expect(ct::Utf8ToTagText(shown, page) == text, "every byte survives the round trip");
      }
    }
  }
  return 0;
}
