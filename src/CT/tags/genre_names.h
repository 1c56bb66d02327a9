#pragma once

#include <string_view>

namespace ct {

// The genre names of the ID3v1 genre byte, 0 "Blues" to 147 "Synthpop": the published list with
// its common extension. A byte above 147 has no name here. The names are ASCII, so they are
// also their Windows-1251 bytes; they live for the whole run.
inline constexpr int kGenreCount = 148;
extern const std::string_view GenreNames[kGenreCount];

}  // namespace ct
