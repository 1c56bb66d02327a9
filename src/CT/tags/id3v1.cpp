#include "CT/tags/id3v1.h"

#include <cstring>

#include "CT/tags/genre_names.h"

namespace ct {
namespace {

// A text field of the tag: its bytes up to the first zero byte, or all of them.
std::string_view Field(const unsigned char* tag, size_t offset, size_t length) {
  const char* begin = reinterpret_cast<const char*>(tag) + offset;
  const void* zero = std::memchr(begin, 0, length);
  return {begin, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - begin)
                                 : length};
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

}  // namespace

std::string_view TrimTagText(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

int32_t TagYear(std::string_view year) {
  // The common case at once: four decimal digits.
  if (year.size() == 4) {
    int32_t value = 0;
    bool digits = true;
    for (const char c : year) {
      digits = digits && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  size_t i = 0;
  while (i < year.size() && year[i] == ' ') ++i;
  bool negative = false;
  if (i < year.size() && (year[i] == '+' || year[i] == '-')) negative = year[i++] == '-';
  int base = 10;
  if (i < year.size() && (year[i] == '$' || year[i] == 'x' || year[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < year.size() && year[i] == '0' && (year[i + 1] == 'x' || year[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == year.size()) return -1;
  int64_t value = 0;
  for (; i < year.size(); ++i) {
    const int digit = DigitValue(year[i]);
    if (digit >= base) return -1;
    value = value * base + digit;
    if (value > int64_t{1} << 31) return -1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return -1;
  return static_cast<int32_t>(value);
}

namespace {

// `text` kept in `store`, or the record before's own copy when it holds the same bytes: the
// tracks of an album follow one another and share their artist, album and often their comment.
std::string_view KeepOrShare(CatalogStore& store, std::string_view text, std::string_view before) {
  if (text.size() == before.size() && !text.empty() &&
      std::memcmp(text.data(), before.data(), text.size()) == 0) {
    return before;
  }
  return store.Keep(text);
}

}  // namespace

void AppendTag(TagList& list, std::string_view path, std::string_view title,
               std::string_view artist, std::string_view album, std::string_view comment,
               uint8_t genre, uint8_t track, std::string_view year) {
  TagRecord* r = list.Current;
  CatalogStore& store = *list.Store;
  r->Path = store.Keep(path);
  if (r->HasTag) {
    static const TagRecord kNoRecord;
    const TagRecord& before = r->Prev != nullptr ? *r->Prev : kNoRecord;
    // The fixed texts and the genre names are constants of the program: the record refers to
    // them instead of holding a copy each.
    artist = TrimTagText(artist);
    r->Artist = artist.empty() ? kUnknownArtist : KeepOrShare(store, artist, before.Artist);
    album = TrimTagText(album);
    r->Album = album.empty() ? kUnnamedAlbum : KeepOrShare(store, album, before.Album);
    r->Title = store.Keep(TrimTagText(title));
    r->Genre = genre < kGenreCount ? GenreNames[genre] : kNoGenre;
    r->Year = TagYear(year);
    r->Track = track == 0 ? -1 : track;
    r->Comment = KeepOrShare(store, TrimTagText(comment), before.Comment);
  } else {
    r->Title = r->Artist = r->Album = r->Genre = r->Comment = kNoTag;
    r->Year = -1;
    r->Track = -1;
  }
  AppendCursorRecord(list);
}

void AppendTagBlock(TagList& list, std::string_view path, const unsigned char* tag, bool read) {
  static constexpr unsigned char kNone[kTagSize] = {};
  if (!read) tag = kNone;
  list.Current->HasTag = read && HasId3v1Tag(tag);
  // The comment is 29 bytes: in the 1.1 form a zero byte at 125 ends it and 126 is the track; in
  // the 1.0 form the comment's thirtieth byte, at 126, is read as the track all the same.
  AppendTag(list, path, Field(tag, 3, 30), Field(tag, 33, 30), Field(tag, 63, 30),
            Field(tag, 97, 29), tag[127], tag[126], Field(tag, 93, 4));
}

}  // namespace ct
