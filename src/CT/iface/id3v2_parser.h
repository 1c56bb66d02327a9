#pragma once

#include <string>
#include <string_view>

namespace ct {

// The frames of an ID3v2 tag that the catalogue uses, as the parser reads them (every version
// from 2.2 to 2.4, unsynchronisation and the four text encodings): UTF-8 texts, empty for a frame
// the tag does not have. Frame names are those of 2.3 and 2.4; a 2.2 tag's (TT2, TP1, ...) and
// the 2.3 year TYER arrive under them.
struct Id3v2Frames {
  std::string title;    // TIT2
  std::string artist;   // TPE1
  std::string album;    // TALB
  std::string comment;  // the first COMM, whatever its language and description
  std::string genre;    // the first non-empty field of TCON, as the tag gives it: "(17)", "Rock"
  std::string year;     // TDRC (or TYER): "2004-05-01", "1999"
  std::string track;    // TRCK: "3/12"

  void Clear() {
    for (std::string* text : {&title, &artist, &album, &comment, &genre, &year, &track}) {
      text->clear();
    }
  }
};

// The reader of a tag's frames from its bytes (TagLib, behind this).
class Id3v2Parser {
 public:
  virtual ~Id3v2Parser() = default;
  // Whether `bytes`, which begin with the header of a tag of version 2.2, 2.3 or 2.4, hold at
  // least one frame; if so `frames`, which comes in cleared, holds them. A damaged tag, or one cut
  // short, gives whatever frames lie whole in `bytes`, and the parser never reads outside them.
  virtual bool Parse(std::string_view bytes, Id3v2Frames& frames) const = 0;
};

}  // namespace ct
