#include "CT/tags/id3v2.h"

#include <string>

#include "CT/tags/genre_names.h"
#include "CT/tags/id3v1.h"
#include "CT/text.h"

namespace ct {

namespace {

// A frame's text as a record holds it: up to its first zero byte, in `page`, without trailing
// blanks.
std::string RecordText(std::string_view utf8, CodePage page) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  std::string text = Utf8ToTagText(utf8, page);
  text.resize(TrimTagText(text).size());
  return text;
}

std::string_view GenreName(unsigned number) {
  return number < static_cast<unsigned>(kGenreCount) ? GenreNames[number] : kNoGenre;
}

// The value of `digits` when it is one to three decimal digits making 0 to 255.
bool GenreNumber(std::string_view digits, unsigned& number) {
  if (digits.empty() || digits.size() > 3) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number <= 255;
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
  return parser.Parse(bytes, frames);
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
  unsigned number;
  if (field.size() > 2 && field.front() == '(') {
    const size_t close = field.find(')');
    if (close != std::string_view::npos && GenreNumber(field.substr(1, close - 1), number)) {
      return GenreName(number);
    }
  }
  if (GenreNumber(field, number)) return GenreName(number);
  converted = RecordText(field, page);
  if (converted.empty()) return kNoGenre;
  return converted;
}

int32_t Id3v2Track(std::string_view text) {
  text = text.substr(0, text.find('/'));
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
  // A name of the list is a constant of the program, as in an ID3v1 record.
  r->Genre = name.data() == genre.data() ? store.Keep(genre) : name;
  r->Year = TagYear(std::string_view(frames.year).substr(0, 4));
  r->Track = Id3v2Track(frames.track);
  AppendCursorRecord(list);
}

}  // namespace ct
