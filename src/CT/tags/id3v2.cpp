#include "CT/tags/id3v2.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CT/tags/genre_names.h"
#include "CT/tags/id3v1.h"
#include "CT/tags/id3v2_walk.h"
#include "CT/text.h"

namespace ct {

namespace {

// One value of a frame as a record holds it: in `page`, without trailing blanks.
std::string ValueText(std::string_view utf8, CodePage page) {
  std::string text = Utf8ToTagText(utf8, page);
  text.resize(TrimTagText(text).size());
  return text;
}

// The genres of a TCON in the order found, each once, to be joined with "/".
struct GenreNameList {
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen;

  void Add(std::string_view name) {
    if (!name.empty() && seen.emplace(name).second) names.emplace_back(name);
  }
};

// A frame's text as a record holds it: each of its values (a zero byte separates them) in
// `page` without trailing blanks, the empty ones left out, joined with "/".
std::string RecordText(std::string_view utf8, CodePage page) {
  std::string text;
  for (size_t at = 0; at <= utf8.size();) {
    const size_t end = std::min(utf8.find('\0', at), utf8.size());
    const std::string value = ValueText(utf8.substr(at, end - at), page);
    if (!value.empty()) {
      if (!text.empty()) text += '/';
      text += value;
    }
    at = end + 1;
  }
  return text;
}

// The value of `digits` when they are one or more decimal digits; any above 255 is 256.
bool GenreNumber(std::string_view digits, unsigned& number) {
  if (digits.empty()) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = std::min(256u, number * 10 + static_cast<unsigned>(c - '0'));
  }
  return true;
}

// The genre that `reference` names: a number of the genre list, "RX" (Remix) or "CR" (Cover).
// Empty for a number the list lacks; false when it is no reference.
bool ReferenceName(std::string_view reference, std::string_view& name) {
  unsigned number;
  if (reference == "RX") {
    name = "Remix";
  } else if (reference == "CR") {
    name = "Cover";
  } else if (GenreNumber(reference, number)) {
    name = number < static_cast<unsigned>(kGenreCount) ? GenreNames[number] : std::string_view();
  } else {
    return false;
  }
  return true;
}

// Adds to `list` the genres of one TCON value (UTF-8), as taggers write them: a reference alone
// ("17", "RX"; a number above 255 is a name), or a run of references in parentheses
// ("(17)(RX)"), then a name of the tagger's own, in which a doubled opening parenthesis stands
// for one ("((Live)" is "(Live)").
void AddValueGenres(GenreNameList& list, std::string_view value, CodePage page) {
  std::string_view name;
  unsigned number;
  if (ReferenceName(value, name) && (!GenreNumber(value, number) || number < 256)) {
    list.Add(name);
    return;
  }
  while (value.size() > 2 && value[0] == '(' && value[1] != '(') {
    const size_t close = value.find(')');
    if (close == std::string_view::npos || !ReferenceName(value.substr(1, close - 1), name)) break;
    list.Add(name);
    value.remove_prefix(close + 1);
  }
  if (value.substr(0, 2) == "((") value.remove_prefix(1);
  list.Add(ValueText(value, page));
}

}  // namespace

size_t Id3v2TagLength(const unsigned char* header) {
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
  if (header[3] < 2 || header[3] > 4 || header[4] == 0xFF) return 0;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) {
    // The size is a synchsafe integer: seven bits a byte.
    if (header[i] & 0x80) return 0;
    size = (size << 7) | header[i];
  }
  if (size == 0) return 0;
  const bool footer = header[3] == 4 && (header[5] & 0x10) != 0;
  return kId3v2HeaderSize + size + (footer ? kId3v2HeaderSize : 0);
}

bool ParseId3v2(const Id3v2Parser& parser, std::string_view bytes, Id3v2Frames& frames) {
  frames.Clear();
  if (bytes.size() < kId3v2HeaderSize ||
      Id3v2TagLength(reinterpret_cast<const unsigned char*>(bytes.data())) == 0) {
    return false;
  }
  std::string plain;
  return PlainId3v2Tag(bytes, plain) && parser.Parse(plain, frames);
}

bool ReadId3v2(ReadableFile& file, const Id3v2Parser& parser, Id3v2Frames& frames) {
  frames.Clear();
  const uint64_t size = file.Size();
  unsigned char header[kId3v2HeaderSize];
  size_t got = 0;
  if (size < kId3v2HeaderSize ||
      file.Read(0, reinterpret_cast<char*>(header), kId3v2HeaderSize, got) != 0 ||
      got != kId3v2HeaderSize) {
    return false;
  }
  size_t length = Id3v2TagLength(header);
  if (length > kMaxId3v2Bytes) length = kMaxId3v2Bytes;
  if (length > size) length = static_cast<size_t>(size);
  if (length == 0) return false;
  std::string bytes(length, '\0');
  // A read that fails part way, or a file that shrank meanwhile, gives the part of the tag that
  // was read.
  ReadFully(file, 0, bytes.data(), length, got);
  bytes.resize(got);
  return ParseId3v2(parser, bytes, frames);
}

std::string_view Id3v2Genre(std::string_view field, CodePage page, std::string& converted) {
  GenreNameList list;
  for (size_t at = 0; at <= field.size();) {
    const size_t end = std::min(field.find('\0', at), field.size());
    AddValueGenres(list, field.substr(at, end - at), page);
    at = end + 1;
  }
  if (list.names.empty()) return kNoGenre;
  // A name of the list alone is the program's constant, as in an ID3v1 record.
  if (list.names.size() == 1) {
    for (std::string_view name : GenreNames) {
      if (list.names[0] == name) return name;
    }
  }
  converted.clear();
  for (const std::string& name : list.names) {
    if (!converted.empty()) converted += '/';
    converted += name;
  }
  return converted;
}

int32_t Id3v2Year(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.size() < 4 || (text.size() > 4 && text[4] >= '0' && text[4] <= '9')) return -1;
  int32_t value = 0;
  for (char c : text.substr(0, 4)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int32_t Id3v2Track(std::string_view text) {
  text = text.substr(0, std::min(text.find('/'), text.find('\0')));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 9) return -1;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value == 0 ? -1 : value;
}

void AppendId3v2(TagList& list, std::string_view path, const Id3v2Frames& frames) {
  TagRecord* r = list.Current;
  CatalogStore& store = *list.Store;
  const CodePage page = store.code_page();
  r->HasTag = true;
  r->Path = store.Keep(path);
  r->Title = store.Keep(RecordText(frames.title, page));
  const std::string artist = RecordText(frames.artist, page);
  r->Artist = artist.empty() ? kUnknownArtist : store.Keep(artist);
  const std::string album = RecordText(frames.album, page);
  r->Album = album.empty() ? kUnnamedAlbum : store.Keep(album);
  r->Comment = store.Keep(RecordText(frames.comment, page));
  std::string genre;
  const std::string_view name = Id3v2Genre(frames.genre, page, genre);
  r->Genre = name.data() == genre.data() ? store.Keep(genre) : name;
  r->Year = Id3v2Year(frames.year);
  r->Track = Id3v2Track(frames.track);
  AppendCursorRecord(list);
}

}  // namespace ct
