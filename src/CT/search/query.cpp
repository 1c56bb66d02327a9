/*
 * Turns typed text into query terms and tells when one query's tracks must all be among another's.
 * ParseQuery folds the whole text first, so quotes, field names and values are all handled in
 * folded form. SplitWords cuts it into words; each then loses its minus, its field name and its
 * outer blanks, in that order, before it becomes a year range or a list of texts. Narrows compares
 * finished terms pair by pair through Implies.
 */
#include "CT/search/query.h"

#include <algorithm>
#include <charconv>

#include "CT/search/fold.h"

namespace ct {
namespace {

struct FieldName {
  const char* utf8;
  SearchField field;
};

constexpr FieldName kFieldNames[] = {
    {"артист", SearchField::kArtist},
    {"artist", SearchField::kArtist},
    {"альбом", SearchField::kAlbum},
    {"album", SearchField::kAlbum},
    {"название", SearchField::kTitle},
    {"title", SearchField::kTitle},
    {"жанр", SearchField::kGenre},
    {"genre", SearchField::kGenre},
    {"комментарий", SearchField::kComment},
    {"comment", SearchField::kComment},
    {"путь", SearchField::kPath},
    {"path", SearchField::kPath},
    {"год", SearchField::kYear},
    {"year", SearchField::kYear},
};

// The field named by folded `name`; false for none.
bool FieldOfName(std::string_view name, SearchField& field) {
  // Folded once, at the first call, by the function that folds the query, so comparing bytes is
  // enough. `field` is written only on a hit, so the caller's default survives a miss.
  static const std::vector<std::pair<std::string, SearchField>> folded = [] {
    std::vector<std::pair<std::string, SearchField>> names;
    for (const FieldName& n : kFieldNames) names.emplace_back(FoldUtf8(n.utf8), n.field);
    return names;
  }();
  for (const auto& [text, f] : folded) {
    if (text == name) {
      field = f;
      return true;
    }
  }
  return false;
}

// A year as typed: digits only, at most nine of them.
bool ParseYear(std::string_view text, int32_t& year) {
  // Nine digits reach at most 999999999, which fits an int32_t, so the conversion cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
  // from_chars accepts a leading minus and stops at the first non-digit: "199x" fails on `end`,
  // "-5" on its sign.
  return error == std::errc() && end == text.data() + text.size() && text[0] != '-' &&
         text[0] != '+';
}

// "1990", "1990-1999", "1990-" or "-1999", into the range of years they cover.
bool ParseYears(std::string_view text, int32_t& first, int32_t& last) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseYear(text, first)) return false;
    last = first;
    return true;
  }
  const std::string_view from = text.substr(0, dash), to = text.substr(dash + 1);
  if (from.empty() && to.empty()) return false;
  // The side left open keeps its bound: "1990-" covers 1990 to INT32_MAX, "-1999" covers 0 to
  // 1999.
  first = 0;
  last = INT32_MAX;
  if (!from.empty() && !ParseYear(from, first)) return false;
  if (!to.empty() && !ParseYear(to, last)) return false;
  // "1999-1990" becomes 1990 to 1999; Implies and the search's range test need first <= last.
  if (first > last) std::swap(first, last);
  return true;
}

// One word of the folded query: its units with the quotes taken out, and where the first
// quoted unit stands (the size when none is quoted).
struct Word {
  std::string units;
  size_t quoted_from = std::string::npos;
};

// Only a blank outside quotes ends a word, so a closing quote does not, and an unclosed one runs
// to the end of the text.
std::vector<Word> SplitWords(std::string_view folded) {
  std::vector<Word> words;
  bool in_word = false, quoted = false;
  for (char c : folded) {
    if (c == '"') {
      if (!in_word) words.emplace_back();
      in_word = true;
      quoted = !quoted;
      // The minimum keeps the first of several quotes: `ab"c d"e` is the word "abc de" with
      // quoted_from 2.
      if (quoted)
        words.back().quoted_from = std::min(words.back().quoted_from, words.back().units.size());
      continue;
    }
    if (c == ' ' && !quoted) {
      in_word = false;
      continue;
    }
    if (!in_word) words.emplace_back();
    in_word = true;
    words.back().units += c;
  }
  // Replaces npos in unquoted words and leaves 0 for an empty word, which ParseQuery relies on
  // before it reads the first unit.
  for (Word& w : words) w.quoted_from = std::min(w.quoted_from, w.units.size());
  return words;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void AddTexts(QueryTerm& term, std::string_view value) {
  term.texts.emplace_back(value);
  // "rbyj" adds "кино", while the other direction returns "rbyj" again and is dropped; "1990"
  // keeps one text.
  for (std::string other : {LatinKeysToRussian(value), RussianKeysToLatin(value)}) {
    if (std::find(term.texts.begin(), term.texts.end(), other) == term.texts.end()) {
      term.texts.push_back(std::move(other));
    }
  }
}

// Whether a track whose field holds any of `texts` holds one of `within` too: each of `texts`
// contains one of `within`.
bool EachHoldsOneOf(const std::vector<std::string>& texts, const std::vector<std::string>& within) {
  return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return std::any_of(within.begin(), within.end(), [&](const std::string& part) {
      return text.find(part) != std::string::npos;
    });
  });
}

// Whether every track that the term `a` leaves in is left in by `b`.
bool Implies(const QueryTerm& a, const QueryTerm& b) {
  // A false here costs only a search over all tracks, while a wrong true would lose matches.
  if (a.field != b.field || a.exclude != b.exclude) return false;
  if (a.field == SearchField::kYear) {
    // A track a keeps holds a's years (kept) or lacks them (excluded).
    return a.exclude ? a.first_year <= b.first_year && b.last_year <= a.last_year
                     : b.first_year <= a.first_year && a.last_year <= b.last_year;
  }
  // Exclusion turns the test round: "-kin" implies "-kino", since a track without "kin" cannot
  // hold "kino".
  return a.exclude ? EachHoldsOneOf(b.texts, a.texts) : EachHoldsOneOf(a.texts, b.texts);
}

}  // namespace

Query ParseQuery(std::string_view utf8) {
  Query query;
  for (const Word& word : SplitWords(FoldUtf8(utf8))) {
    std::string_view rest = word.units;
    size_t unquoted = word.quoted_from;
    QueryTerm term;
    // A quoted minus is an ordinary character: `"-live"` has quoted_from 0 and is searched for as
    // typed.
    if (unquoted > 0 && rest[0] == '-') {
      term.exclude = true;
      rest.remove_prefix(1);
      --unquoted;
    }
    const std::string_view plain = rest;
    const size_t colon = rest.substr(0, unquoted).find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        FieldOfName(rest.substr(0, colon), term.field)) {
      rest.remove_prefix(colon + 1);
    }
    std::string_view value = Trimmed(rest);
    if (value.empty()) continue;
    if (term.field == SearchField::kYear && !ParseYears(value, term.first_year, term.last_year)) {
      // "год:abc" is searched for whole, name and colon included, but still without its minus.
      term.field = SearchField::kAny;
      value = Trimmed(plain);
    }
    if (term.field != SearchField::kYear) AddTexts(term, value);
    query.terms.push_back(std::move(term));
  }
  return query;
}

// An older query without terms is narrowed by any query.
bool Narrows(const Query& newer, const Query& older) {
  return std::all_of(older.terms.begin(), older.terms.end(), [&](const QueryTerm& b) {
    return std::any_of(newer.terms.begin(), newer.terms.end(),
                       [&](const QueryTerm& a) { return Implies(a, b); });
  });
}

}  // namespace ct
