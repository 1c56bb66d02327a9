#pragma once

#include <cstdint>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "platform/id3v2_tag.h"

namespace ct {

// Fills the cursor record of `list` from the frames of the ID3v2 tag of the file at `path`, with
// HasTag set, and appends a new sentinel. The texts are converted into the code page of the
// list's store (a character it cannot hold becomes "?"), cut at a zero byte and trimmed like an
// ID3v1 tag's; a frame the tag lacks gives what an empty ID3v1 field gives: an empty title and
// comment, "Неизвестный", "Безымянный", and -1 for the year and the track. The genre is
// Id3v2Genre's, the year TagYear of the first four bytes of the year frame, the track
// Id3v2Track's.
void AppendId3v2(TagList& list, std::string_view path, const platform::Id3v2Frames& frames);

// The genre of a TCON field (UTF-8): a number 0 to 255, alone or in parentheses at its start
// ("17", "(17)", "(17)Rock"), is the genre list's name ("вне жанров" above 147); any other text
// is itself, converted into `page` and trimmed; no text at all is "вне жанров". The result
// refers to the program's constants or into `converted`, which holds the converted text.
std::string_view Id3v2Genre(std::string_view field, CodePage page, std::string& converted);

// The track number of a TRCK text: the decimal number before any "/" ("3/12" gives 3), blanks
// around it allowed; -1 when there is none or it is 0.
int32_t Id3v2Track(std::string_view text);

}  // namespace ct
