#include "CT/tags/id3v2_walk.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "CT/iface/id3v2_parser.h"
#include "CT/tags/id3v2.h"

namespace ct {

namespace {

// The frames read: their names in 2.3 and 2.4, in 2.2 (none for TDRC, which 2.2 lacks) and as
// the parser is handed them.
struct Wanted {
  const char* id;
  const char* id22;
  const char* handed;
};
constexpr Wanted kWanted[] = {
    {"TIT2", "TT2", "TIT2"},
    {"TPE1", "TP1", "TPE1"},
    {"TALB", "TAL", "TALB"},
    {"COMM", "COM", "COMM"},
    {"TCON", "TCO", kId3v2GenreStandIn},
    {"TDRC", "", "TDRC"},
    {"TYER", "TYE", "TYER"},
    {"TRCK", "TRK", "TRCK"},
};
constexpr size_t kWantedCount = std::size(kWanted);

// The frame flags that change how a frame's bytes are read.
constexpr unsigned char kV23Compressed = 0x80, kV23Encrypted = 0x40, kV23Grouped = 0x20;
constexpr unsigned char kV24Grouped = 0x40, kV24Compressed = 0x08, kV24Encrypted = 0x04,
                        kV24Unsynchronised = 0x02, kV24DataLength = 0x01;

uint32_t BigEndian(const unsigned char* p, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

// A 2.4 size of seven bits a byte. Some taggers wrote plain integers there; a byte with its top
// bit set can only be one of those, and is read so.
uint32_t Synchsafe(const unsigned char* p) {
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return BigEndian(p, 4);
  return (uint32_t{p[0]} << 21) | (uint32_t{p[1]} << 14) | (uint32_t{p[2]} << 7) | p[3];
}

void AppendSynchsafe(std::string& out, size_t value) {
  for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((value >> shift) & 0x7F);
}

// Removes the zero byte after each FF byte of `bytes` (unsynchronisation), in place.
void Resynchronise(std::string& bytes) {
  size_t to = 0;
  for (size_t from = 0; from < bytes.size(); ++from) {
    bytes[to++] = bytes[from];
    if (bytes[from] == '\xFF' && from + 1 < bytes.size() && bytes[from + 1] == '\0') ++from;
  }
  bytes.resize(to);
}

// The tag's bytes after its header as its frames read them: with unsynchronisation of the whole
// tag (2.2, 2.3) a zero byte after an FF byte is not there. Bytes are taken in order; skipping
// a frame walks its bytes without keeping them.
class TagBytes {
 public:
  TagBytes(std::string_view bytes, bool unsynchronised)
      : bytes_(bytes), unsynchronised_(unsynchronised) {}

  // How many of the bytes have been taken or passed.
  size_t Offset() const { return at_; }

  // Takes the next `n` bytes into `out` (appended), or past them when `out` is null; false when
  // the tag ends first.
  bool Take(size_t n, std::string* out) {
    if (!unsynchronised_) {
      if (n > bytes_.size() - at_) return false;
      if (out != nullptr) out->append(bytes_.substr(at_, n));
      at_ += n;
      return true;
    }
    for (; n > 0; --n) {
      if (at_ == bytes_.size()) return false;
      const char c = bytes_[at_++];
      if (out != nullptr) *out += c;
      if (c == '\xFF' && at_ < bytes_.size() && bytes_[at_] == '\0') ++at_;
    }
    return true;
  }

 private:
  std::string_view bytes_;
  bool unsynchronised_;
  size_t at_ = 0;
};

// Inflates the zlib stream `in` into `out`; false when it is damaged, cut short, or inflates to
// more than kMaxId3v2FrameBytes (inflation stops there, however much more the stream holds).
bool Inflate(std::string_view in, std::string& out) {
  out.assign(kMaxId3v2FrameBytes + 1, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t made = z.total_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END || made > kMaxId3v2FrameBytes) return false;
  out.resize(made);
  return true;
}

// Cuts a text frame's body (its encoding byte, then its values) before its kMaxId3v2Values-th
// separator: a zero byte, or in UTF-16 (encodings 1 and 2) a zero code unit.
void KeepFirstValues(std::string& body) {
  if (body.empty()) return;
  const bool wide = body[0] == 1 || body[0] == 2;
  const size_t step = wide ? 2 : 1;
  size_t values = 1;
  for (size_t i = 1; i + step <= body.size(); i += step) {
    if (body[i] == '\0' && (!wide || body[i + 1] == '\0') && ++values > kMaxId3v2Values) {
      body.resize(i);
      return;
    }
  }
}

// The index in kWanted of the frame named `id` (its size is that of the version's names), or
// kWantedCount.
size_t WantedIndex(const char* id, int major) {
  for (size_t k = 0; k < kWantedCount; ++k) {
    const char* name = major == 2 ? kWanted[k].id22 : kWanted[k].id;
    if (name[0] != '\0' && std::memcmp(name, id, major == 2 ? 3 : 4) == 0) return k;
  }
  return kWantedCount;
}

// How a walk over the 2.4 frames of `frames` fares reading their sizes as synchsafe integers or
// as `plain` ones: the frames of valid names it steps on, and how far past the frames it ends
// (0 or less when it ends at the padding or at their end).
struct SizeFit {
  int frames = 0;
  int64_t past = 0;
};
SizeFit FitSizes(std::string_view frames, bool plain) {
  SizeFit fit;
  size_t at = 0;
  while (at + 10 <= frames.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(frames.data() + at);
    if (std::all_of(h, h + 10, [](unsigned char c) { return c == 0; })) {
      fit.past = -static_cast<int64_t>((frames.size() - at) % 10);
      return fit;
    }
    if (std::all_of(h, h + 4, [](unsigned char c) {
          return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
      ++fit.frames;
    }
    at += 10 + size_t{plain ? BigEndian(h + 4, 4) : Synchsafe(h + 4)};
  }
  fit.past = static_cast<int64_t>(at) - static_cast<int64_t>(frames.size());
  return fit;
}

// Whether the frame sizes of a 2.4 tag's `frames` are plain integers, as an old tagger wrote
// them: the walk that way steps on more frames, or as many and ends at their end where the
// synchsafe walk runs past it.
bool PlainFrameSizes(std::string_view frames) {
  const SizeFit synchsafe = FitSizes(frames, false), plain = FitSizes(frames, true);
  return plain.frames > synchsafe.frames ||
         (plain.frames == synchsafe.frames && synchsafe.past >= 1 && plain.past <= 1);
}

// The body of a frame from its stored bytes: the bytes its flags add to its header taken off,
// unsynchronisation and compression undone. False for a frame that cannot be read.
bool FrameBody(int major, unsigned char format, bool tag_unsynchronised, std::string& stored,
               std::string& body) {
  size_t extra = 0;
  bool compressed = false, unsynchronised = false;
  if (major == 3) {
    if (format & kV23Encrypted) return false;
    compressed = (format & kV23Compressed) != 0;
    extra = (compressed ? 4 : 0) + ((format & kV23Grouped) ? 1 : 0);
  } else if (major == 4) {
    if (format & kV24Encrypted) return false;
    compressed = (format & kV24Compressed) != 0;
    unsynchronised = (format & kV24Unsynchronised) != 0 || tag_unsynchronised;
    extra = ((format & kV24Grouped) ? 1 : 0) + ((format & kV24DataLength) ? 4 : 0);
  }
  if (extra > stored.size()) return false;
  stored.erase(0, extra);
  if (unsynchronised) Resynchronise(stored);
  if (compressed) return Inflate(stored, body);
  if (stored.size() > kMaxId3v2FrameBytes) return false;
  body.swap(stored);
  return true;
}

}  // namespace

bool PlainId3v2Tag(std::string_view bytes, std::string& plain) {
  plain.clear();
  if (bytes.size() < kId3v2HeaderSize) return false;
  const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
  if (Id3v2TagLength(header) == 0) return false;
  const int major = header[3];
  const unsigned char flags = header[5];
  // A 2.2 tag's compression flag names no scheme that was ever defined: its frames are unread.
  if (major == 2 && (flags & 0x40) != 0) return false;
  const bool tag_unsynchronised = (flags & 0x80) != 0;
  // The frames end where the header's size says, or where the bytes do: a 2.4 footer lies
  // beyond the size, and so is never taken for a frame.
  const size_t size =
      (size_t{header[6]} << 21) | (size_t{header[7]} << 14) | (size_t{header[8]} << 7) | header[9];
  const size_t end = std::min(bytes.size(), kId3v2HeaderSize + size);
  const std::string_view body = bytes.substr(kId3v2HeaderSize, end - kId3v2HeaderSize);
  TagBytes in(body, tag_unsynchronised && major < 4);

  std::string field;
  if (major >= 3 && (flags & 0x40) != 0) {
    // The extended header: in 2.3 its size leaves out its own four bytes, in 2.4 (synchsafe) it
    // counts them.
    if (!in.Take(4, &field)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(field.data());
    const uint32_t length = major == 3 ? BigEndian(p, 4) : Synchsafe(p);
    if (major == 4 && length < 4) return false;
    if (!in.Take(major == 3 ? length : length - 4, nullptr)) return false;
  }

  const size_t header_size = major == 2 ? 6 : 10;
  // 2.4 bytes are unsynchronised within frames only, so the frames' bytes lie as they stand.
  const bool plain_sizes = major == 4 && PlainFrameSizes(body.substr(in.Offset()));
  std::string bodies[kWantedCount];
  bool seen[kWantedCount] = {};
  bool any = false;
  std::string stored;
  for (;;) {
    field.clear();
    if (!in.Take(header_size, &field)) break;
    const auto* h = reinterpret_cast<const unsigned char*>(field.data());
    // Padding, or the zero bytes a tagger left in place of frames it removed.
    if (h[0] == 0) break;
    const uint32_t frame_size = major == 2                  ? BigEndian(h + 3, 3)
                                : major == 3 || plain_sizes ? BigEndian(h + 4, 4)
                                                            : Synchsafe(h + 4);
    const size_t k = WantedIndex(field.data(), major);
    // A frame read is the first of its name; the first that cannot be read leaves the name
    // unread, so that no tag makes the walk inflate more than one frame of each name.
    const bool first = k < kWantedCount && !seen[k];
    if (first) seen[k] = true;
    // A frame of more stored bytes is none that a tagger made of 64 KiB: unsynchronisation at
    // most doubles the bytes, and zlib makes a stream no larger than its input but a few bytes.
    const bool read = first && frame_size <= 2 * kMaxId3v2FrameBytes + 16;
    stored.clear();
    if (!in.Take(frame_size, read ? &stored : nullptr)) break;
    if (!read) continue;
    if (FrameBody(major, major == 2 ? 0 : h[9], tag_unsynchronised, stored, bodies[k]) &&
        !bodies[k].empty()) {
      if (kWanted[k].id[0] == 'T') KeepFirstValues(bodies[k]);
      any = true;
    } else {
      bodies[k].clear();
    }
  }
  if (!any) return false;

  std::string frames;
  for (size_t k = 0; k < kWantedCount; ++k) {
    if (bodies[k].empty()) continue;
    frames += kWanted[k].handed;
    AppendSynchsafe(frames, bodies[k].size());
    frames += std::string(2, '\0');
    frames += bodies[k];
  }
  plain = "ID3\x04";
  plain += std::string(2, '\0');
  AppendSynchsafe(plain, frames.size());
  plain += frames;
  return true;
}

}  // namespace ct
