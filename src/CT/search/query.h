#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ct {

// The part of a track that a word of a query is looked for in.
enum class SearchField : uint8_t {
  kAny,  // the title, artist, album, genre, comment and file name (the last part of the path)
  kTitle,
  kArtist,
  kAlbum,
  kGenre,
  kComment,
  kPath,  // the whole path
  kYear,
};

// One word or phrase of a query.
struct QueryTerm {
  SearchField field = SearchField::kAny;
  bool exclude = false;  // it began with "-": the tracks that hold it are left out
  // Folded texts (see fold.h): a track holds the term when its field, or the field's Latin
  // transliteration, holds one of them. The word as typed, then the word typed in the other
  // keyboard layout, where that differs. Empty for kYear.
  std::vector<std::string> texts;
  // For kYear: the years from `first_year` to `last_year`, both included; never below 0, so a
  // track without a year (-1) holds no such term.
  int32_t first_year = 0;
  int32_t last_year = 0;
};

// A parsed query: a track matches when it holds every term that is not excluded and none that is.
struct Query {
  std::vector<QueryTerm> terms;
  // A query of no terms (blanks only, or words still being typed such as "-" and "artist:")
  // matches every track.
  bool empty() const { return terms.empty(); }
};

// Parses what the user typed (UTF-8). Words are parted by blanks; `"two words"` is one term,
// and a quote anywhere in a word makes the rest up to the next quote part of it, blanks and
// all. A word beginning with "-" outside quotes is excluded. A known field name and ":" before
// it restrict it to that field: артист/artist, альбом/album, название/title, жанр/genre,
// комментарий/comment, путь/path, год/year (год:1990, год:1990-1999, год:1990-, год:-1999), in
// any letter case. An unknown name, or a year that is not one, leaves the whole word a plain
// word. A lone "-", `""` and a known name with nothing after it are no terms yet. Never fails.
Query ParseQuery(std::string_view utf8);

// Whether every track that matches `newer` also matches `older`, as when a word is made longer
// or one is added: then only the tracks found for `older` need looking at. False where that
// cannot be told from the terms alone.
bool Narrows(const Query& newer, const Query& older);

}  // namespace ct
