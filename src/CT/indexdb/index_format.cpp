/*
 * Lays out index records and group files as bytes, and builds and splits the database's file
 * names. The words of records and table pairs go out through AppendWord, which ReadWord reverses.
 * FindGroupTable works backwards from a file's last word to the pairs AppendGroupTablePair wrote.
 */
#include "CT/indexdb/index_format.h"

#include "CT/catalog/index_list.h"

namespace ct {

void AppendWord(std::string& out, uint32_t v) {
  // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// Word by word rather than a copy of the struct, so the bytes do not depend on the machine's
// byte order or padding.
void AppendIndexRecord(std::string& out, const IndexRecord& r) {
  for (int32_t v : r.Offsets) AppendWord(out, static_cast<uint32_t>(v));
  // A missing year, -1, goes out as four FF bytes and reads back as -1.
  AppendWord(out, static_cast<uint32_t>(r.Year));
  AppendWord(out, static_cast<uint32_t>(r.Track));
  for (int32_t v : r.Lengths) AppendWord(out, static_cast<uint32_t>(v));
  AppendWord(out, static_cast<uint32_t>(r.Reserved));
}

std::string GroupEntry(std::string_view name, std::string_view positions) {
  std::string entry(name);
  entry += IndexListWithCount(positions);
  return entry;
}

GroupTableFrame FindGroupTable(std::string_view bytes) {
  GroupTableFrame frame;
  const uint64_t size = bytes.size();
  if (size < kWordSize) {
    frame.fault = GroupTableFrame::kTooShort;
    return frame;
  }
  frame.words = ReadWord(bytes.data() + size - kWordSize);
  // Widened before multiplying: in 32 bits a damaged count of 0x40000000 would wrap to 0 and pass
  // the check below.
  const uint64_t table_bytes = uint64_t{frame.words} * kWordSize;
  if (table_bytes + kWordSize > size) {
    frame.fault = GroupTableFrame::kDoesNotFit;
  } else if (frame.words % 2 != 0) {
    frame.fault = GroupTableFrame::kOdd;
  } else {
    // With 100 bytes and a last word of 6, the table starts at 100 - 4 - 24 = 72 and holds 3
    // pairs.
    frame.start = size - kWordSize - table_bytes;
    frame.pair_count = frame.words / 2;
  }
  return frame;
}

void AppendGroupTablePair(std::string& out, int32_t offset, int32_t name_length) {
  AppendWord(out, static_cast<uint32_t>(offset));
  AppendWord(out, static_cast<uint32_t>(name_length));
}

std::string FieldFileName(std::string_view base, std::string_view suffix) {
  std::string name(base);
  name += ' ';
  name += suffix;
  return name;
}

std::string FieldFileName(std::string_view base, int field) {
  return FieldFileName(base, FieldSuffixes[static_cast<size_t>(field)]);
}

std::string IndexFileName(std::string_view base) {
  std::string name(base);
  name += kIndexSuffix;
  return name;
}

std::string BaseNameOf(std::string_view index_file) {
  // For a shorter name the subtraction below would wrap around.
  if (index_file.size() <= kIndexSuffix.size()) return {};
  return std::string(index_file.substr(0, index_file.size() - kIndexSuffix.size()));
}

}  // namespace ct
