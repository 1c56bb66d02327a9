#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ct {

// The most a frame that the catalogue reads may hold once unsynchronisation and compression are
// undone; a larger one is not read, as though the tag lacked it.
inline constexpr size_t kMaxId3v2FrameBytes = 64u << 10;

// The most values (separated by zero bytes) a text frame hands on; the values after them are
// not read. Real tags hold a few artists or genres a frame; a thousand is already more than a
// line of the catalogue can show, and it keeps the parser's list of a frame's values small.
inline constexpr size_t kMaxId3v2Values = 1024;

// Rebuilds the ID3v2 tag at the start of `bytes` (version 2.2, 2.3 or 2.4) as the plain tag the
// parser is handed (see Id3v2Parser): only the frames the catalogue reads, the first of each
// name, with the extended header, the footer, unsynchronisation, compression and the frame
// flags undone. A frame that is encrypted, cut short by the end of `bytes`, damaged or larger
// than kMaxId3v2FrameBytes is left out. The walk is one pass over the frame headers, enters no
// frame it does not read (chapters and the like) and builds at most a few hundred kilobytes.
// Returns false, with `plain` empty, when there is no such tag or it holds none of these frames.
bool PlainId3v2Tag(std::string_view bytes, std::string& plain);

}  // namespace ct
