#include "cli/text_adapters.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace mp3shelf {

bool PresetDialogs::OpenFile(std::string_view, std::string& name) {
  if (open_name.empty()) return false;
  name = open_name;
  confirmed_open_ = open_name;
  return true;
}

bool PresetDialogs::SaveFile(std::string_view, std::string& name) {
  if (save_name.empty()) return false;
  name = save_name;
  return true;
}

std::string PresetDialogs::PickFolder(std::string_view, uint32_t) { return folder; }

void PresetDialogs::ShowMessage(std::string_view text) { std::cerr << Escape(text) << '\n'; }

namespace {

// The bytes that AppendEscaped looks at twice: the controls, the backslash, and C2, the first
// byte of a C1 control in UTF-8. One look-up a byte keeps the common run of plain bytes as fast
// as a test of one range.
constexpr std::array<bool, 256> kLookTwice = [] {
  std::array<bool, 256> look{};
  for (int c = 0; c < 0x20; ++c) look[c] = true;
  look[0x7F] = look['\\'] = look[0xC2] = true;
  return look;
}();

// Whether the eight bytes at `p` are all printable ASCII other than the backslash, so that they go
// out as they are: none below 20, no 7F, no backslash, and no byte of 80 hexadecimal or above,
// which the byte loop below sees one by one, so that what a UTF-8 sequence shows as is decided
// there alone.
bool PlainWord(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const uint64_t below_space = (w - 0x20 * kOnes) & ~w & kHigh;
  return ((w & kHigh) | below_space | has_zero(w ^ (0x7F * kOnes)) |
          has_zero(w ^ ('\\' * kOnes))) == 0;
}

}  // namespace

char* AppendEscaped(char* out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto put = [&out](const char* from, size_t n) {
    if (n == 0) return;  // an empty text may have no bytes at all to point at
    std::memcpy(out, from, n);
    out += n;
  };
  size_t plain = 0;  // the start of the run of bytes that go out as they are
  for (size_t i = 0; i < text.size();) {
    // Most texts are mostly printable ASCII: those bytes are passed over a word at a time.
    if (i + 8 <= text.size() && PlainWord(text.data() + i)) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kLookTwice[c]) {
      ++i;
      continue;
    }
    if (c == 0xC2) {
      // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8; a terminal may take
      // one (9B above all) for the start of a command. Every other C2 pair is a character.
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      if (next < 0x80 || next > 0x9F) {
        ++i;
        continue;
      }
      put(text.data() + plain, i - plain);
      const char hex[6] = {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xF]};
      put(hex, 6);
      i += 2;
      plain = i;
      continue;
    }
    put(text.data() + plain, i - plain);
    plain = ++i;
    switch (c) {
      case '\\':
        put("\\\\", 2);
        break;
      case '\t':
        put("\\t", 2);
        break;
      case '\r':
        put("\\r", 2);
        break;
      case '\n':
        put("\\n", 2);
        break;
      default: {
        // Every other control byte too, so that no tag or file name can drive the terminal.
        const char hex[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        put(hex, 4);
      }
    }
  }
  put(text.data() + plain, text.size() - plain);
  return out;
}

void AppendEscaped(std::string& out, std::string_view text) {
  const size_t at = out.size();
  out.resize(at + kMaxEscapedPerByte * text.size());
  out.resize(static_cast<size_t>(AppendEscaped(out.data() + at, text) - out.data()));
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

}  // namespace mp3shelf
