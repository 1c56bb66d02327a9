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

void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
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

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      PutUtf8(out, kHigh[c - 0x80]);
    }
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    if (i + len > text.size()) {
      out += '?';
      break;
    }
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char byte = '?';
    for (int k = 0; k < 128; ++k) {
      if (kHigh[k] == cp) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += byte;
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
