#pragma once

// What the database writer and its readers agree on: the seven file names, the 60-byte index
// record and the layout of the group field files. docs/index_format.md describes the bytes.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ct {

// Field numbers, in the order of the record's offsets and lengths and of the field files.
inline constexpr int kPathField = 0;
inline constexpr int kTitleField = 1;
inline constexpr int kArtistField = 2;
inline constexpr int kAlbumField = 3;
inline constexpr int kCommentField = 4;
inline constexpr int kGenreField = 5;
inline constexpr int kFieldCount = 6;

// The field files' suffixes in field-number order ("genere" is the stored spelling).
inline constexpr std::array<std::string_view, kFieldCount> FieldSuffixes = {
    "put", "name", "artist", "album", "comment", "genere"};

// The index file's suffix, and the number of characters an open drops from the name it is given.
inline constexpr std::string_view kIndexSuffix = ".index";

// Artist, album and genre files hold name groups; the others hold their texts one after another.
constexpr bool IsGroupField(int field) {
  return field == kArtistField || field == kAlbumField || field == kGenreField;
}

// The largest offset a record can hold: offsets are signed 32-bit and never negative.
inline constexpr int64_t kMaxOffset = 2147483647;
// The largest field file: its running offset is kept in 32 bits, and no offset plus length
// reaches further. The writer stops before a file grows past it.
inline constexpr uint64_t kMaxFieldFileSize = 4294967295;
// The most records an index file can hold: group entries name records by signed 32-bit
// positions.
inline constexpr uint64_t kMaxRecords = 2147483648;

// One track's entry in the index file: 60 bytes, every word 32-bit little-endian, in this order.
struct IndexRecord {
  int32_t Offsets[kFieldCount] = {};  // where each text starts in its field file
  int32_t Year = 0;                   // -1 when the track has no year
  int32_t Track = 0;                  // -1 when the track has no track number
  int32_t Lengths[kFieldCount] = {};  // each text's length in bytes
  int32_t Reserved = 0;               // written as zero, ignored when read
};
inline constexpr size_t kIndexRecordSize = 60;
static_assert(sizeof(IndexRecord) == kIndexRecordSize, "the record's words lie without gaps");

// A 32-bit little-endian word: appended to `out`, or read from the 4 bytes at `bytes`.
void AppendWord(std::string& out, uint32_t value);
inline uint32_t ReadWord(const char* bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 60 bytes of `record`, appended to `out` word by word.
void AppendIndexRecord(std::string& out, const IndexRecord& record);
// The record stored in the 60 bytes at `bytes`. Inline, and one copy where the machine's own
// words are little-endian: an open reads every record through it.
inline IndexRecord ReadIndexRecord(const char* bytes) {
  IndexRecord r;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&r, bytes, kIndexRecordSize);
    return r;
  }
  auto next = [&bytes] {
    const auto v = static_cast<int32_t>(ReadWord(bytes));
    bytes += 4;
    return v;
  };
  for (int32_t& v : r.Offsets) v = next();
  r.Year = next();
  r.Track = next();
  for (int32_t& v : r.Lengths) v = next();
  r.Reserved = next();
  return r;
}

// A group file is three areas. The entries: per distinct name, in order of first occurrence, the
// name's bytes (GroupEntry), the count C and C record positions, ascending. The GroupTable: per
// group, its entry's offset and its name length. TableWords: the number of words of the table.
inline constexpr size_t kWordSize = 4;
inline constexpr size_t kGroupTablePairSize = 8;

// Where the GroupTable of a group file of `size` bytes lies, found from its last word (the
// table's number of words), or why it cannot lie anywhere: the file is too short for that word,
// the table does not fit before it, or its words are not whole pairs. Both readers of group files
// take it from here; what a fault means to them is theirs to say.
struct GroupTableFrame {
  enum Fault { kSound, kTooShort, kDoesNotFit, kOdd };
  Fault fault = kSound;
  uint32_t words = 0;       // the last word
  uint64_t start = 0;       // where the table starts, when sound
  uint64_t pair_count = 0;  // words / 2, when sound
};
GroupTableFrame FindGroupTable(std::string_view bytes);

// The bytes of one group's entry: the name followed by the count-prefixed form of `positions`
// (an IndexList of record positions).
std::string GroupEntry(std::string_view name, std::string_view positions);
// Appends one group's pair of the GroupTable.
void AppendGroupTablePair(std::string& out, int32_t offset, int32_t name_length);

// File names for a base name B: B, one space and the suffix; B followed by ".index".
std::string FieldFileName(std::string_view base, int field);
std::string FieldFileName(std::string_view base, std::string_view suffix);
std::string IndexFileName(std::string_view base);
// The base name of the index file `index_file`: its last six characters dropped, whatever they
// are; empty for a name of six characters or fewer.
std::string BaseNameOf(std::string_view index_file);

}  // namespace ct
