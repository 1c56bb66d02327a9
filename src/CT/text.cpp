#include "CT/text.h"

#include <algorithm>
#include <array>

namespace ct {
namespace {

// Unicode code points of the Windows-1251 bytes 80 to FF hexadecimal. 98, undefined in the code
// page, maps to U+0098 so that every byte survives a round trip.
static constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The same for KOI8-R, and for Windows-1252, whose five undefined bytes map to the control
// characters of their own codes.
static constexpr char16_t kHighKoi8r[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451,
    0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x00A9, 0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441,
    0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
static constexpr char16_t kHighCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The character that starts at text[i] when it is well-formed UTF-8 (no overlong form, no
// surrogate, nothing above U+10FFFF): its code point and length; else false.
bool DecodeUtf8(std::string_view text, size_t i, char32_t& cp, size_t& len) {
  const auto c = static_cast<unsigned char>(text[i]);
  char32_t least;
  if (c < 0x80) {
    cp = c;
    len = 1;
    return true;
  } else if (c >= 0xC2 && c <= 0xDF) {
    cp = c & 0x1F;
    len = 2;
    least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    cp = c & 0x0F;
    len = 3;
    least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    cp = c & 0x07;
    len = 4;
    least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - i < len) return false;
  for (size_t k = 1; k < len; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3F);
  }
  return cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// The code points of the bytes 80 to FF hexadecimal of an 8-bit page; Latin-1's are the bytes'
// own codes.
const char16_t* HighHalf(CodePage page) {
  switch (page) {
    case CodePage::kCp1251:
      return kHigh;
    case CodePage::kKoi8r:
      return kHighKoi8r;
    case CodePage::kCp1252:
      return kHighCp1252;
    default:
      return nullptr;
  }
}

// The text of an 8-bit page whose bytes 80 to FF hexadecimal are `high` (null: their own codes)
// in UTF-8.
std::string EightBitToUtf8(std::string_view text, const char16_t* high) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    PutUtf8(out, c < 0x80 || high == nullptr ? char32_t{c} : char32_t{high[c - 0x80]});
  }
  return out;
}

// For each character of the Basic Multilingual Plane, the byte of an 8-bit page, 0 for none (the
// character U+0000 is ASCII and never looked up). Made once per page, on first use.
using ReverseTable = std::array<unsigned char, 0x10000>;
ReverseTable MakeReverse(CodePage page) {
  ReverseTable table{};
  const char16_t* high = HighHalf(page);
  for (int b = 0x80; b < 0x100; ++b) {
    table[high != nullptr ? high[b - 0x80] : static_cast<char16_t>(b)] =
        static_cast<unsigned char>(b);
  }
  return table;
}
const ReverseTable& Reverse(CodePage page) {
  static const ReverseTable cp1251 = MakeReverse(CodePage::kCp1251);
  static const ReverseTable koi8r = MakeReverse(CodePage::kKoi8r);
  static const ReverseTable cp1252 = MakeReverse(CodePage::kCp1252);
  static const ReverseTable latin1 = MakeReverse(CodePage::kLatin1);
  switch (page) {
    case CodePage::kKoi8r:
      return koi8r;
    case CodePage::kCp1252:
      return cp1252;
    case CodePage::kLatin1:
      return latin1;
    default:
      return cp1251;
  }
}

// a-z taken as A-Z, every other byte as itself; a table, since the column sort calls
// CompareText a couple of million times for 100 000 rows.
constexpr std::array<unsigned char, 256> kUpper = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c);
  }
  return t;
}();

}  // namespace

bool IsUtf8(std::string_view text) {
  char32_t cp;
  size_t len;
  for (size_t i = 0; i < text.size(); i += len) {
    if (!DecodeUtf8(text, i, cp, len)) return false;
  }
  return true;
}

std::string Cp1251ToUtf8(std::string_view text) { return EightBitToUtf8(text, kHigh); }

std::string Utf8ToCp1251(std::string_view text) { return Utf8ToTagText(text, CodePage::kCp1251); }

bool IsOwnText(std::string_view text) {
  static constexpr std::string_view kOwn[] = {
      "\xED\xE5\xF2 \xF2\xE5\xE3\xE0",                      // нет тега
      "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9",       // Неизвестный
      "\xC1\xE5\xE7\xFB\xEC\xFF\xED\xED\xFB\xE9",           // Безымянный
      "\xE2\xED\xE5 \xE6\xE0\xED\xF0\xEE\xE2",              // вне жанров
      "\xC4\xE5\xF0\xE5\xE2\xEE \xEF\xEE\xE8\xF1\xEA\xE0",  // Дерево поиска
      "\xC0\xEB\xFC\xE1\xEE\xEC\xFB",                       // Альбомы
      "\xD1\xE1\xEE\xF0\xED\xE8\xEA\xE8",                   // Сборники
  };
  if (text.size() < 7 || static_cast<unsigned char>(text[0]) < 0xC0) return false;
  for (std::string_view own : kOwn) {
    if (text == own) return true;
  }
  return false;
}

CodePage TagCodePage = CodePage::kCp1251;

namespace {
constexpr std::string_view kCodePageNames[] = {"cp1251", "koi8-r", "cp1252", "latin1", "utf-8"};
}  // namespace

std::string_view CodePageName(CodePage page) { return kCodePageNames[static_cast<size_t>(page)]; }

bool CodePageOfName(std::string_view name, CodePage& page) {
  for (size_t i = 0; i < std::size(kCodePageNames); ++i) {
    if (name == kCodePageNames[i]) {
      page = static_cast<CodePage>(i);
      return true;
    }
  }
  return false;
}

std::string TagTextToUtf8(std::string_view text, CodePage page) {
  if (page == CodePage::kCp1251 || IsOwnText(text)) return Cp1251ToUtf8(text);
  if (page != CodePage::kUtf8) return EightBitToUtf8(text, HighHalf(page));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len;
    if (DecodeUtf8(text, i, cp, len)) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      PutUtf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::string Utf8ToTagText(std::string_view text, CodePage page) {
  std::string out;
  out.reserve(text.size());
  const ReverseTable* reverse = page == CodePage::kUtf8 ? nullptr : &Reverse(page);
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len;
    if (!DecodeUtf8(text, i, cp, len)) {
      out += '?';
      ++i;
      continue;
    }
    if (reverse == nullptr) {
      out.append(text.substr(i, len));
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      const unsigned char byte = cp < 0x10000 ? (*reverse)[cp] : 0;
      out += byte != 0 ? static_cast<char>(byte) : '?';
    }
    i += len;
  }
  return out;
}

int32_t CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = kUpper[static_cast<unsigned char>(a[i])];
    const unsigned char y = kUpper[static_cast<unsigned char>(b[i])];
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  return static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size());
}

namespace {

// One key's eight bytes from `depth` on, taken as CompareText takes them (a-z as A-Z), most
// significant first and zero past the key's end, with the number of bytes the key had there.
// Comparing (chunk, avail) orders two keys exactly as CompareText orders their bytes from
// `depth` on up to eight: where the chunks agree and one key ended sooner, the bytes the longer
// one has there are zero bytes, and the shorter comes first.
struct OrderItem {
  uint64_t chunk;
  uint32_t avail;
  int32_t index;
};

void LoadChunks(const std::vector<std::string_view>& keys, OrderItem* begin, OrderItem* end,
                size_t depth) {
  for (OrderItem* it = begin; it != end; ++it) {
    const std::string_view key = keys[static_cast<size_t>(it->index)];
    const size_t avail = key.size() > depth ? std::min<size_t>(8, key.size() - depth) : 0;
    uint64_t chunk = 0;
    for (size_t i = 0; i < avail; ++i) {
      chunk |= static_cast<uint64_t>(kUpper[static_cast<unsigned char>(key[depth + i])])
               << (56 - 8 * i);
    }
    it->chunk = chunk;
    it->avail = static_cast<uint32_t>(avail);
  }
}

// Sorts the items, which agree on their keys' first `depth` bytes, stably by the rest. Runs that
// agree on eight more bytes and did not end there are sorted on from depth + 8, as a stack of
// ranges rather than by recursion, so that long common starts cost no deep calls.
void SortItems(const std::vector<std::string_view>& keys, std::vector<OrderItem>& items) {
  struct Range {
    size_t begin, end, depth;
  };
  std::vector<Range> todo{{0, items.size(), 0}};
  while (!todo.empty()) {
    const Range r = todo.back();
    todo.pop_back();
    OrderItem* const first = items.data() + r.begin;
    OrderItem* const last = items.data() + r.end;
    LoadChunks(keys, first, last, r.depth);
    std::stable_sort(first, last, [](const OrderItem& a, const OrderItem& b) {
      return a.chunk != b.chunk ? a.chunk < b.chunk : a.avail < b.avail;
    });
    for (OrderItem* run = first; run != last;) {
      OrderItem* run_end = run + 1;
      while (run_end != last && run_end->chunk == run->chunk && run_end->avail == run->avail) {
        ++run_end;
      }
      // Keys that ended within these bytes are equal; full ones may still differ further on.
      if (run_end - run > 1 && run->avail == 8) {
        todo.push_back(Range{static_cast<size_t>(run - items.data()),
                             static_cast<size_t>(run_end - items.data()), r.depth + 8});
      }
      run = run_end;
    }
  }
}

}  // namespace

std::vector<int32_t> CompareTextOrder(const std::vector<std::string_view>& keys) {
  std::vector<OrderItem> items(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) items[i].index = static_cast<int32_t>(i);
  SortItems(keys, items);
  std::vector<int32_t> order(keys.size());
  for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].index;
  return order;
}

}  // namespace ct
