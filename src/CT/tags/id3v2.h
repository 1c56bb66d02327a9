#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/iface/file_system.h"
#include "CT/iface/id3v2_parser.h"

namespace ct {

// The header that starts an ID3v2 tag.
inline constexpr size_t kId3v2HeaderSize = 10;

// The most of a tag that is read: frames that lie beyond it are not seen, so that a file whose
// header claims a tag of hundreds of megabytes costs no more memory than this.
inline constexpr size_t kMaxId3v2Bytes = 16u << 20;

// The length of the tag that `header` (its first kId3v2HeaderSize bytes) announces, header and
// footer included; 0 when they are no ID3v2 header of version 2.2, 2.3 or 2.4.
size_t Id3v2TagLength(const unsigned char* header);

// Whether `bytes`, the start of a file, begin with an ID3v2 tag of version 2.2, 2.3 or 2.4 with
// at least one of the frames the catalogue reads; if so `frames` holds them (else it is
// cleared). The parser is handed only those frames (PlainId3v2Tag). A damaged tag, or one cut
// short, gives whatever of them lie whole in `bytes`, and never reads outside them.
bool ParseId3v2(const Id3v2Parser& parser, std::string_view bytes, Id3v2Frames& frames);

// The same for the start of the open file `file`: reads the tag's header, then the tag itself
// (at most kMaxId3v2Bytes, and no more than the file holds). A file that cannot be read has no
// tag; a file that shrank meanwhile gives the part of its tag that was still there.
bool ReadId3v2(ReadableFile& file, const Id3v2Parser& parser, Id3v2Frames& frames);

// Fills the cursor record of `list` from the frames of the ID3v2 tag of the file at `path`, with
// HasTag set, and appends a new sentinel. The texts are converted into the code page of the
// list's store (a character it cannot hold becomes "?"); the values of a frame are joined with
// "/", each trimmed like an ID3v1 text and the empty ones left out. A frame the tag lacks gives
// what an empty ID3v1 field gives: an empty title and comment, "Неизвестный", "Безымянный", and
// -1 for the year and the track. The genre is Id3v2Genre's, the year Id3v2Year's, the track
// Id3v2Track's.
void AppendId3v2(TagList& list, std::string_view path, const Id3v2Frames& frames);

// The genre of a TCON's values (UTF-8, separated by zero bytes), joined with "/", each once:
// a value that is a number 0 to 255, "RX" (Remix) or "CR" (Cover) is that genre; else a run of
// them in parentheses at its start ("(17)(RX)"), then the rest of it as a name, converted into
// `page` and trimmed, a doubled "(" at its start standing for one ("((Live)" is "(Live)"). A
// number the genre list lacks names nothing; no name at all is "вне жанров". The result refers
// to the program's constants (a name of the list alone) or into `converted`.
std::string_view Id3v2Genre(std::string_view field, CodePage page, std::string& converted);

// The year of a TDRC or TYER text: four decimal digits after any blanks, followed by anything
// but a fifth digit ("1999", "2004-05-01"); -1 for any other text.
int32_t Id3v2Year(std::string_view text);

// The track number of a TRCK text: the decimal number before any "/" or zero byte ("3/12"
// gives 3), blanks around it allowed; -1 when there is none or it is 0.
int32_t Id3v2Track(std::string_view text);

}  // namespace ct
