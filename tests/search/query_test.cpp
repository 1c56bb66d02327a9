/*
 * Checks query parsing and narrowing on their own, with no index or catalogue behind them. Typed
 * text goes through ct::ParseQuery; the terms that come back are either flattened to one line by
 * Describe and compared with a table, or handed in pairs to ct::Narrows. The tables carry the
 * expected behaviour, so a new case needs only a new row.
 */
#include "CT/search/query.h"

#include <gtest/gtest.h>

#include <string>

#include "CT/search/fold.h"

namespace {

// A query as one line: each term as [-]field:text|text..., or [-]year:first-last.
std::string Describe(const ct::Query& query) {
  // Indexed by the numeric value of SearchField, so the names must stand in the order of that
  // enumeration.
  static const char* const kFields[] = {"any",   "title",   "artist", "album",
                                        "genre", "comment", "path",   "year"};
  std::string out;
  for (const ct::QueryTerm& t : query.terms) {
    if (!out.empty()) out += ' ';
    if (t.exclude) out += '-';
    out += kFields[static_cast<int>(t.field)];
    out += ':';
    if (t.field == ct::SearchField::kYear) {
      out += std::to_string(t.first_year) + "-" + std::to_string(t.last_year);
    }
    // Runs for year terms too: one that carried texts would print them after its range and fail
    // its row.
    for (size_t k = 0; k < t.texts.size(); ++k) {
      if (k > 0) out += '|';
      out += ct::FoldedToUtf8(t.texts[k]);
    }
  }
  return out;
}

// A prefix counts as a field only when its value fits. "год:1999-1990" becomes the range
// 1990-1999, while "год:abc" stays one word searched as typed, with its Latin part retyped as
// Cyrillic (годжфис) and with its Cyrillic part retyped as Latin (ujl:abc).
TEST(QueryTest, ParsesWordsPhrasesExclusionsAndFields) {
  const struct {
    const char* typed;
    const char* want;
  } kCases[] = {
      {"", ""},
      {"   \t  ", ""},
      {"Кино", "any:кино|rbyj"},
      {"rbyj", "any:rbyj|кино"},
      {"kino  LIVE", "any:kino|лштщ any:live|дшму"},
      {"123", "any:123"},
      {"\"Группа  крови\"", "any:группа крови|uheggf rhjdb"},
      {"\"kino live", "any:kino live|лштщ дшму"},
      {"“kino live”", "any:kino live|лштщ дшму"},
      {"ab\"cd ef\"gh", "any:abcd efgh|фисв уапр"},
      {"\" padded \"", "any:padded|зфввув"},
      {"-live", "-any:live|дшму"},
      {"\"-live\"", "any:-live|-дшму"},
      {"-", ""},
      {"\"\"", ""},
      {"a-b", "any:a-b|ф-и"},
      {"artist:abba", "artist:abba|фииф"},
      {"АРТИСТ:Кино", "artist:кино|rbyj"},
      {"Artist:\"Pink Floyd\"", "artist:pink floyd|зштл адщнв"},
      {"-альбом:best", "-album:best|иуые"},
      {"название:x title:y", "title:x|ч title:y|н"},
      {"жанр:rock genre:рок", "genre:rock|кщсл genre:рок|hjr"},
      {"комментарий:cd comment:cd", "comment:cd|св comment:cd|св"},
      {"путь:/music/a path:b", "path:/music/a|/ьгышс/ф path:b|и"},
      {"artist:", ""},
      {"-artist:", ""},
      {"artist:\"\"", ""},
      {"\"artist:x\"", "any:artist:x|фкешыежч"},
      {"foo:bar", "any:foo:bar|ащщжифк"},
      {":bar", "any::bar|жифк"},
      {"год:1990", "year:1990-1990"},
      {"year:1990-1999", "year:1990-1999"},
      {"год:1999-1990", "year:1990-1999"},
      {"год:2000-", "year:2000-2147483647"},
      {"год:-1999", "year:0-1999"},
      {"-год:1990", "-year:1990-1990"},
      {"год:abc", "any:год:abc|годжфис|ujl:abc"},
      {"год:-", "any:год:-|годж-|ujl:-"},
      {"год:19a0", "any:год:19a0|годж19ф0|ujl:19a0"},
      {"год:+1990", "any:год:+1990|годж+1990|ujl:+1990"},
      {"year:1234567890", "any:year:1234567890|нуфкж1234567890"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Describe(ct::ParseQuery(c.typed)), c.want);
  }
}

// Exclusions and year ranges turn on what a match implies. A track without "liv" cannot hold
// "live", so "-liv" narrows "-live" and not the reverse; 1990-1995 narrows 1990-1999, but once
// excluded the wider range is the narrower query. Terms on different fields are expected not to
// narrow, in either direction.
TEST(QueryTest, NarrowsWhenEveryOlderTermFollowsFromANewerOne) {
  const struct {
    const char* newer;
    const char* older;
    bool narrows;
  } kCases[] = {
      {"kino", "kin", true},
      {"kin", "kino", false},
      {"rbyj", "rby", true},
      {"kino live", "kino", true},
      {"kino", "kino live", false},
      {"live kino", "kino liv", true},
      {"kino", "", true},
      {"", "kino", false},
      {"", "", true},
      {"-liv", "-live", true},
      {"-live", "-liv", false},
      {"kino -live", "kino", true},
      {"artist:kino", "kino", false},
      {"kino", "artist:kino", false},
      {"artist:kino", "artist:kin", true},
      {"год:1990-1995", "год:1990-1999", true},
      {"год:1990-1999", "год:1990-1995", false},
      {"-год:1990-1999", "-год:1990-1995", true},
      {"-год:1990-1995", "-год:1990-1999", false},
      {"\"kino live\"", "kino", true},
      {"год:1990", "1990", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.newer) + " after " + c.older);
    // The newer query goes first; swapping the arguments asks the opposite question.
    EXPECT_EQ(ct::Narrows(ct::ParseQuery(c.newer), ct::ParseQuery(c.older)), c.narrows);
  }
}

}  // namespace
