// The decoding of a 128-byte ID3v1 tag, and the same tag read from the end of a file: every
// field as the tag gives it, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/scan/scan_folder.h"
#include "CT/tags/genre_names.h"
#include "CT/tags/id3v1.h"
#include "fakes/memory_file_system.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Expect;

// A text field of the tag: up to its first zero byte, then without its trailing blanks.
std::string_view TagText(const unsigned char* tag, size_t offset, size_t length) {
  std::string_view text(reinterpret_cast<const char*>(tag) + offset, length);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The year's value, read as its own small grammar: blanks, an optional sign, then decimal
// digits, or hexadecimal ones after "$", "x", "X", "0x" or "0X", up to the end of the text.
int32_t Year(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return -1;
  int sign = 1;
  if (text[i] == '+' || text[i] == '-') sign = text[i++] == '-' ? -1 : 1;
  std::string_view digits = text.substr(i);
  bool hex = false;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (digits.substr(0, prefix.size()) == prefix) {
      hex = true;
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  if (digits.empty()) return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (hex ? !IsHex(c) : !(c >= '0' && c <= '9')) return -1;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + digit;
  }
  return static_cast<int32_t>(sign * value);
}

// What the record made from `tag` must hold.
void CheckRecord(const ct::TagRecord& r, const unsigned char* tag, bool read,
                 std::string_view path) {
  Expect(r.Path == path, "the path is the file's");
  const bool has_tag = read && std::memcmp(tag, "TAG", 3) == 0;
  Expect(r.HasTag == has_tag, "HasTag is set by \"TAG\" alone");
  if (!has_tag) {
    Expect(r.Title == ct::kNoTag && r.Artist == ct::kNoTag && r.Album == ct::kNoTag &&
               r.Comment == ct::kNoTag && r.Genre == ct::kNoTag,
           "a file without a tag gets the \"no tag\" texts");
    Expect(r.Year == -1 && r.Track == -1, "a file without a tag has no year and no track");
    return;
  }
  const std::string_view artist = TagText(tag, 33, 30);
  const std::string_view album = TagText(tag, 63, 30);
  Expect(r.Title == TagText(tag, 3, 30), "title");
  Expect(r.Artist == (artist.empty() ? ct::kUnknownArtist : artist), "artist");
  Expect(r.Album == (album.empty() ? ct::kUnnamedAlbum : album), "album");
  Expect(r.Comment == TagText(tag, 97, 29), "comment: 29 bytes");
  Expect(r.Genre == (tag[127] < ct::kGenreCount ? ct::GenreNames[tag[127]] : ct::kNoGenre),
         "genre");
  Expect(r.Track == (tag[126] == 0 ? -1 : tag[126]), "track");
  std::string_view year(reinterpret_cast<const char*>(tag) + 93, 4);
  year = year.substr(0, year.find('\0'));
  Expect(r.Year == Year(year), "year");
  Expect(ct::TagYear(year) == r.Year, "TagYear gives the record's year");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The tag: the input's first 128 bytes, zero bytes after a shorter one; an empty input stands
  // for a file whose tag could not be read.
  unsigned char tag[ct::kTagSize] = {};
  std::memcpy(tag, data, size < ct::kTagSize ? size : ct::kTagSize);
  const bool read = size > 0;
  ct::RecordCounter = 0;
  {
    ct::TagList list;
    ct::InitTagList(list);
    ct::AppendTagBlock(list, "/m/a.mp3", tag, read);
    const ct::TagRecord& r = *list.First;
    Expect(r.Index == 0 && ct::RecordCounter == 1, "one record, numbered 0");
    Expect(list.Current == r.Next && r.Next != nullptr && r.Next->Next == nullptr,
           "one record and its sentinel");
    CheckRecord(r, tag, read, "/m/a.mp3");
  }

  // The whole input as a file, scanned: its last 128 bytes are its tag; a shorter file has none.
  fakes::MemoryFileSystem files;
  const std::string path = "/m/a.mp3";
  files.Put(path, std::string(reinterpret_cast<const char*>(data), size));
  ct::TagList list;
  ct::InitTagList(list);
  ct::ScanFolder(files, "/m/", "*.mp3", list, ct::ScanOptions{1});
  Expect(list.First->Next != nullptr && list.First->Next->Next == nullptr,
         "a file gives one record");
  const bool whole = size >= ct::kTagSize;
  CheckRecord(*list.First, whole ? data + size - ct::kTagSize : tag, whole, path);
  return 0;
}
