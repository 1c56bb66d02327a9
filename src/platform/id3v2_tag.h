#pragma once

#include <string_view>

#include "CT/iface/id3v2_parser.h"

namespace platform {

// The frames of a plain tag as TagLib reads them from its bytes in memory: the four text
// encodings, and the values of a text frame.
class TagLibId3v2Parser : public ct::Id3v2Parser {
 public:
  bool Parse(std::string_view bytes, ct::Id3v2Frames& frames) const override;
};

// The one TagLibId3v2Parser of the process.
const ct::Id3v2Parser& TagLibParser();

}  // namespace platform
