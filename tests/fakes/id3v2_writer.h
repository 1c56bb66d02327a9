#pragma once

// A small writer of ID3v2 tags for the tests and the benchmarks: the bytes that a tagger writes
// at the start of a file, frame by frame, in the versions 2.2, 2.3 and 2.4.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

// A frame's id ("TIT2"; three letters in 2.2: "TT2"), its body as it stands in the tag (after
// the bytes that its flags add to the header, which the body holds) and its two flag bytes
// (2.3 and 2.4).
struct Id3v2Frame {
  std::string id, body;
  std::string flags = std::string(2, '\0');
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

// What lies around a tag's frames.
struct Id3v2Layout {
  size_t padding = 0;  // zero bytes after the frames
  // 2.2 and 2.3: a zero byte follows every FF byte of the frames (and of the extended header),
  // and the header says so; 2.4: the same within each frame, whose flag says so, and the header's
  // flag is set too.
  bool unsynchronised = false;
  std::string extended_header = {};  // its bytes, when the tag has one (2.3, 2.4)
  bool footer = false;               // 2.4: the header again, as "3DI", after the frames
};

// `bytes` with a zero byte after every FF byte.
inline std::string Unsynchronised(std::string_view bytes) {
  std::string coded;
  for (char c : bytes) {
    coded += c;
    if (c == '\xFF') coded += '\0';
  }
  return coded;
}

// The whole tag of version 2.`major` (2, 3 or 4) holding `frames`, laid out as `layout` says.
inline std::string Id3v2Tag(int major, const std::vector<Id3v2Frame>& frames,
                            const Id3v2Layout& layout) {
  std::string body = layout.extended_header;
  for (const Id3v2Frame& f : frames) {
    const bool coded = layout.unsynchronised && major == 4;
    const std::string stored = coded ? Unsynchronised(f.body) : f.body;
    const auto size = static_cast<uint32_t>(stored.size());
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
      body += f.flags[0];
      body += static_cast<char>(f.flags[1] | (coded ? 0x02 : 0));
    }
    body += stored;
  }
  if (layout.unsynchronised && major < 4) body = Unsynchronised(body);
  body += std::string(layout.padding, '\0');
  char flags = layout.unsynchronised ? '\x80' : '\0';
  if (!layout.extended_header.empty()) flags |= 0x40;
  if (layout.footer) flags |= 0x10;
  const std::string header = std::string(1, static_cast<char>(major)) + '\0' + flags +
                             Synchsafe(static_cast<uint32_t>(body.size()));
  return "ID3" + header + body + (layout.footer ? "3DI" + header : "");
}

// The whole tag of version 2.`major` holding `frames`, then `padding` zero bytes; with
// `unsynchronised`, as Id3v2Layout says.
inline std::string Id3v2Tag(int major, const std::vector<Id3v2Frame>& frames, size_t padding = 0,
                            bool unsynchronised = false) {
  return Id3v2Tag(major, frames, Id3v2Layout{.padding = padding, .unsynchronised = unsynchronised});
}

// `body` as a compressed frame of version 2.`major` (3 or 4): its flags and stored bytes, the
// size before compression first (2.3's field, 2.4's data length indicator).
inline Id3v2Frame CompressedFrame(int major, std::string id, std::string_view body) {
  uLongf length = compressBound(static_cast<uLong>(body.size()));
  std::string zipped(length, '\0');
  compress2(reinterpret_cast<Bytef*>(zipped.data()), &length,
            reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()), 9);
  zipped.resize(length);
  const auto size = static_cast<uint32_t>(body.size());
  std::string plain_size;
  for (int shift = 24; shift >= 0; shift -= 8) plain_size += static_cast<char>(size >> shift);
  if (major == 3) return {std::move(id), plain_size + zipped, std::string("\0\x80", 2)};
  return {std::move(id), Synchsafe(size) + zipped, std::string("\0\x09", 2)};
}

// The zlib stream of `mib` MiB of zero bytes, a megabyte of it inflating to about a gigabyte: the
// stream of one MiB after a flush repeats, so it is made once and copied.
inline std::string ZipBomb(size_t mib) {
  const std::string zeros(1u << 20, '\0');
  z_stream z{};
  deflateInit(&z, 9);
  auto step = [&z](const std::string& in, int flush) {
    std::string out(in.size() / 64 + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  std::string stream = step(zeros, Z_SYNC_FLUSH);
  std::string previous, chunk;
  uLong adler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  const uLong chunk_adler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  for (size_t m = 1; m < mib; ++m) {
    if (chunk.empty() || chunk != previous) {
      previous = chunk;
      chunk = step(zeros, Z_SYNC_FLUSH);
    }
    stream += chunk;
    adler = adler32_combine(adler, chunk_adler, static_cast<z_off_t>(zeros.size()));
  }
  std::string end = step(std::string(), Z_FINISH);
  deflateEnd(&z);
  // The checksum that ends the stream is that of every byte the copies stand for.
  for (int i = 0; i < 4; ++i) end[end.size() - 4 + i] = static_cast<char>(adler >> (24 - 8 * i));
  return stream + end;
}

// Tags of version 2.4 made to cost a reader far more than their bytes.
// Chapters (CHAP) and tables of contents (CTOC) each the only child of the one before,
// `depth` deep, a TIT2 "Deep" innermost: 21 bytes a level.
inline std::string NestedChapters(int depth) {
  std::vector<std::string> prefixes;
  for (int i = 0; i < depth; ++i) {
    prefixes.push_back(i % 2 == 0 ? std::string("c\0", 2) + std::string(16, '\xFF')
                                  : std::string("t\0\x03\x00", 4));
  }
  std::string inner = "TIT2" + Synchsafe(5) + std::string(2, '\0') + Latin1Text("Deep");
  std::vector<uint32_t> sizes(static_cast<size_t>(depth));
  size_t below = inner.size();
  for (int i = depth - 1; i >= 0; --i) {
    sizes[size_t(i)] = static_cast<uint32_t>(prefixes[size_t(i)].size() + below);
    below += 10 + prefixes[size_t(i)].size();
  }
  std::string frames;
  frames.reserve(below);
  for (int i = 0; i < depth; ++i) {
    frames += i % 2 == 0 ? "CHAP" : "CTOC";
    frames += Synchsafe(sizes[size_t(i)]) + std::string(2, '\0') + prefixes[size_t(i)];
  }
  frames += inner;
  return "ID3" + std::string("\x04\0\0", 3) + Synchsafe(static_cast<uint32_t>(frames.size())) +
         frames;
}

// `count` frames TIT3 of one byte each (11 bytes a frame in 2.3), then TIT2 `last`.
inline std::string TinyFrames(size_t count, std::string_view last) {
  std::string frames;
  const std::string tiny = "TIT3" + std::string("\0\0\0\x01\0\0\0", 7);
  frames.reserve(count * tiny.size() + 64);
  for (size_t i = 0; i < count; ++i) frames += tiny;
  const std::string title = Latin1Text(last);
  frames += "TIT2" + std::string(3, '\0') + static_cast<char>(title.size()) + std::string(2, '\0') +
            title;
  return "ID3" + std::string("\x03\0\0", 3) + Synchsafe(static_cast<uint32_t>(frames.size())) +
         frames;
}

// A Latin-1 text body of `count` values `value`, each ended by a zero byte.
inline std::string ManyValues(size_t count, std::string_view value) {
  std::string body(1, '\0');
  body.reserve(1 + count * (value.size() + 1));
  for (size_t i = 0; i < count; ++i) (body += value) += '\0';
  return body;
}

// An MP3 file's bytes without an ID3v1 tag: `tag`, then `audio_bytes` of frame-sync bytes.
inline std::string Id3v2File(const std::string& tag, size_t audio_bytes = 300) {
  return tag + std::string(audio_bytes, '\xFF');
}

}  // namespace fakes
