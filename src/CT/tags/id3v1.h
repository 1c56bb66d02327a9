#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"

namespace ct {

// The ID3v1 tag: the last 128 bytes of an MP3 file.
inline constexpr size_t kTagSize = 128;

// The texts the decoding puts into records, as their Windows-1251 bytes. Records refer to these
// constants themselves, which live for the whole run.
inline constexpr std::string_view kUnknownArtist = "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9";
inline constexpr std::string_view kUnnamedAlbum = "\xC1\xE5\xE7\xFB\xEC\xFF\xED\xED\xFB\xE9";
inline constexpr std::string_view kNoGenre = "\xE2\xED\xE5 \xE6\xE0\xED\xF0\xEE\xE2";
inline constexpr std::string_view kNoTag = "\xED\xE5\xF2 \xF2\xE5\xE3\xE0";

// Whether the kTagSize bytes at `tag`, a file's last, are an ID3v1 tag: they begin with "TAG".
inline bool HasId3v1Tag(const unsigned char* tag) {
  return tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G';
}

// Sets HasTag of the cursor record from the kTagSize bytes at `tag` (when `read` is true; else
// HasTag is false and the bytes are not looked at) and calls AppendTag with their fields, each
// text taken up to its first zero byte.
void AppendTagBlock(TagList& list, std::string_view path, const unsigned char* tag, bool read);

// Fills the cursor record from the fields of a tag and appends a new sentinel. With HasTag set:
// trimmed texts, "Неизвестный" and "Безымянный" for an empty artist and album, the genre's
// name or "вне жанров", the year by TagYear, the track byte or -1 for 0. Without: the
// "нет тега" texts and -1. Texts are copied into the list's store.
void AppendTag(TagList& list, std::string_view path, std::string_view title,
               std::string_view artist, std::string_view album, std::string_view comment,
               uint8_t genre, uint8_t track, std::string_view year);

// `text` without its trailing blanks (code 32). Leading blanks and other bytes stay.
std::string_view TrimTagText(std::string_view text);

// The year field's value: after leading blanks, an optional sign, then decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X", using up the whole text. Anything else,
// the empty text included, gives -1.
int32_t TagYear(std::string_view year);

}  // namespace ct
