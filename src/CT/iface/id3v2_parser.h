#pragma once

#include <string>
#include <string_view>

namespace ct {

// The frames of an ID3v2 tag that the catalogue uses, as the parser reads them: UTF-8 texts, the
// values of a frame that holds several (zero bytes separate them in 2.4) separated by a zero byte,
// empty for a frame the tag does not have. Frame names are those of 2.3 and 2.4; a 2.2 tag's
// (TT2, TP1, ...) and the 2.3 year TYER arrive under them.
struct Id3v2Frames {
  std::string title;    // TIT2
  std::string artist;   // TPE1
  std::string album;    // TALB
  std::string comment;  // the first COMM, whatever its language and description
  std::string genre;    // the values of TCON as the tag writes them: "(17)", "Rock", "(RX)Remix"
  std::string year;     // TDRC (or TYER): "2004-05-01", "1999"
  std::string track;    // TRCK: "3/12"

  void Clear() {
    for (std::string* text : {&title, &artist, &album, &comment, &genre, &year, &track}) {
      text->clear();
    }
  }
};

// The name under which a tag's TCON reaches the parser. TagLib rewrites a TCON's values as it
// reads them ("(RX)" becomes "RX", "((Bracket)" nothing at all), so the genre is handed on as a
// text frame of no special meaning, and the genre's rules are the catalogue's own.
inline constexpr char kId3v2GenreStandIn[] = "TIT1";

// The reader of a tag's frames from its bytes (TagLib, behind this).
class Id3v2Parser {
 public:
  virtual ~Id3v2Parser() = default;
  // Whether `bytes`, a plain tag of version 2.4 (no extended header, footer, unsynchronisation,
  // padding or frame flags) holding only the frames the catalogue reads, TCON under
  // kId3v2GenreStandIn, hold at least one frame; if so `frames`, which comes in cleared, holds
  // them. Whatever the bytes, the parser never reads outside them.
  virtual bool Parse(std::string_view bytes, Id3v2Frames& frames) const = 0;
};

}  // namespace ct
