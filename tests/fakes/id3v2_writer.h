#pragma once

// A small writer of ID3v2 tags for the tests and the benchmarks: the bytes that a tagger writes
// at the start of a file, frame by frame, in the versions 2.2, 2.3 and 2.4.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

// A frame's id ("TIT2"; three letters in 2.2: "TT2") and its body as it stands in the tag.
struct Id3v2Frame {
  std::string id, body;
};

// Text frame bodies: the encoding byte, then the text. Latin1 takes its bytes as ISO-8859-1;
// the UTF-16 ones take UTF-16 code units, written with a byte-order mark (little-endian unless
// `big_endian`) or, for encoding 2, big-endian without one; Utf8 takes UTF-8 (encoding 3).
inline std::string Latin1Text(std::string_view bytes) { return '\0' + std::string(bytes); }
inline std::string Utf16Text(std::u16string_view text, bool big_endian = false) {
  std::string out = "\x01";
  out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}
inline std::string Utf16BeText(std::u16string_view text) {
  std::string out = "\x02";
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}
inline std::string Utf8Text(std::string_view text) { return '\x03' + std::string(text); }

// A COMM body in Latin-1: language, an empty description, the text.
inline std::string Latin1Comment(std::string_view language, std::string_view text) {
  return std::string(1, '\0') + std::string(language.substr(0, 3)) + '\0' + std::string(text);
}

// `value` as a synchsafe integer of four bytes, seven bits a byte.
inline std::string Synchsafe(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0x7F);
    value >>= 7;
  }
  return out;
}

// The whole tag of version 2.`major` (2, 3 or 4) holding `frames`, then `padding` zero bytes.
// With `unsynchronised` (2.2 and 2.3), a zero byte follows every FF byte of the frames, and the
// header says so.
inline std::string Id3v2Tag(int major, const std::vector<Id3v2Frame>& frames, size_t padding = 0,
                            bool unsynchronised = false) {
  std::string body;
  for (const Id3v2Frame& f : frames) {
    const auto size = static_cast<uint32_t>(f.body.size());
    body += f.id;
    if (major == 2) {
      body += static_cast<char>(size >> 16);
      body += static_cast<char>(size >> 8);
      body += static_cast<char>(size);
    } else {
      if (major == 4) {
        body += Synchsafe(size);
      } else {
        for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>(size >> shift);
      }
      body += std::string(2, '\0');  // no frame flags
    }
    body += f.body;
  }
  if (unsynchronised) {
    std::string coded;
    for (char c : body) {
      coded += c;
      if (c == '\xFF') coded += '\0';
    }
    body = std::move(coded);
  }
  body += std::string(padding, '\0');
  std::string tag = "ID3";
  tag += static_cast<char>(major);
  tag += '\0';  // revision
  tag += unsynchronised ? '\x80' : '\0';
  tag += Synchsafe(static_cast<uint32_t>(body.size()));
  return tag + body;
}

// An MP3 file's bytes without an ID3v1 tag: `tag`, then `audio_bytes` of frame-sync bytes.
inline std::string Id3v2File(const std::string& tag, size_t audio_bytes = 300) {
  return tag + std::string(audio_bytes, '\xFF');
}

}  // namespace fakes
