// The index against a plain search written here: every record's fields folded and searched one by
// one, on random catalogues and random queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "CT/search/fold.h"
#include "CT/search/search_index.h"
#include "CT/text.h"
#include "search/plain_search.h"
#include "search/search_fixture.h"

namespace {

using ct::CodePage;
using ct::SearchField;
using search_fixture::Catalogue;
using search_fixture::Track;
using search_plain::Plain;
using search_plain::PlainRecord;
using search_plain::PlainSearch;
using search_plain::TableTransliteration;
using search_plain::Transliterate;

// Pieces of texts: words that fold, transliterate and type in the other layout in every way
// the search knows, blanks, and what separates words.
const std::vector<std::string> kPieces = {
    "кино",  "Кино",  "КИНО", "ёлка",   "Елка",  "цой",    "жуки",   "щ",    "ъе",   "ье",
    "ее",    "ыэ",    "й",    "группа", "Ж",     "б",      "ю",      "rbyj", "kino", "tsoy",
    "zhuki", "yelka", "shch", "Björk",  "bjork", "ß",      "ss",     "Æ",    "ø",    "ç",
    "e",     "a",     "s",    "rock",   "Rock",  "roll",   "1990",   "7",    "0",    " ",
    "  ",    "\t",    "-",    ".",      ",",     ";",      "'",      "[",    "`",    ":",
    "\"",    "/",     "і",    "ω",      "中",    "\u00AD", "\u0301", "\xFF"};

std::string RandomText(std::mt19937& random, size_t max_pieces) {
  std::string text;
  const size_t n = random() % (max_pieces + 1);
  for (size_t k = 0; k < n; ++k) text += kPieces[random() % kPieces.size()];
  return text;
}

// Names repeat, as artists, albums and genres do.
std::string FromPool(std::mt19937& random, std::vector<std::string>& pool, size_t size,
                     size_t max_pieces) {
  if (pool.size() < size) pool.push_back(RandomText(random, max_pieces));
  return pool[random() % pool.size()];
}

// Tracks whose texts are `page`'s bytes: what the random texts become in it.
std::vector<Track> RandomTracks(std::mt19937& random, size_t count, CodePage page) {
  static const std::vector<std::string> own = {ct::Utf8ToCp1251("нет тега"),
                                               ct::Utf8ToCp1251("Неизвестный")};
  std::vector<std::string> artists, albums, genres, comments, folders;
  std::vector<Track> tracks;
  for (size_t i = 0; i < count; ++i) {
    Track t;
    t.title = RandomText(random, 4);
    t.artist = FromPool(random, artists, 1 + count / 8, 3);
    t.album = FromPool(random, albums, 1 + count / 10, 3);
    t.genre = FromPool(random, genres, 12, 2);
    t.comment = random() % 3 == 0 ? FromPool(random, comments, 20, 3) : "";
    t.path =
        "/" + FromPool(random, folders, 1 + count / 12, 3) + "/" + RandomText(random, 3) + ".mp3";
    t.year = random() % 5 == 0 ? -1 : static_cast<int32_t>(1985 + random() % 20);
    t.bytes = true;
    for (std::string* text : {&t.title, &t.artist, &t.album, &t.genre, &t.comment}) {
      *text = ct::Utf8ToTagText(*text, page);
      // A byte of the upper half, which in UTF-8 may begin no character.
      if (random() % 10 == 0) *text += static_cast<char>(0x80 + random() % 0x80);
    }
    if (random() % 50 == 0) {
      t.title = t.artist = t.album = t.genre = t.comment = own[random() % own.size()];
    }
    tracks.push_back(std::move(t));
  }
  return tracks;
}

const char* const kPrefixes[] = {
    "артист:", "artist:",      "альбом:",  "album:", "название:", "title:", "жанр:",
    "genre:",  "комментарий:", "comment:", "путь:",  "path:",     "foo:"};

// A word of the texts of `r`: part of a field as people read it, or of its
// transliteration, or as typed in the other layout.
std::string RandomWord(std::mt19937& random, const ct::TagRecord& r, CodePage page) {
  const std::string_view fields[] = {r.Title, r.Artist, r.Album, r.Genre, r.Comment, r.Path};
  std::string folded;
  for (size_t tries = 0; tries < 6 && folded.empty(); ++tries) {
    const size_t f = random() % 6;
    folded = f == 5 ? ct::FoldUtf8(fields[f]) : ct::FoldTagText(fields[f], page);
  }
  switch (random() % 4) {
    case 0:
      folded = TableTransliteration(folded);
      break;
    case 1:
      folded = ct::RussianKeysToLatin(folded);
      break;
    default:
      break;
  }
  const std::string utf8 = ct::FoldedToUtf8(folded);
  // A run of whole characters: none starts with a UTF-8 continuation byte.
  std::vector<size_t> starts;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(utf8.size());
  if (starts.size() < 2) return "x";
  const size_t from = random() % (starts.size() - 1);
  const size_t to = from + 1 + random() % std::min<size_t>(6, starts.size() - 1 - from);
  return utf8.substr(starts[from], starts[to] - starts[from]);
}

// Words mostly of one record, so that they are found together.
std::string RandomQuery(std::mt19937& random, const Catalogue& c, CodePage page) {
  const ct::TagRecord& r = *c.records[random() % c.records.size()];
  std::string query;
  const size_t terms = 1 + random() % 3;
  for (size_t k = 0; k < terms; ++k) {
    if (!query.empty()) query += ' ';
    if (random() % 6 == 0) query += '-';
    if (random() % 10 == 0) {
      const int first = 1983 + static_cast<int>(random() % 24);
      query += (random() % 2 ? "год:" : "year:") + std::to_string(first);
      if (random() % 2) query += "-" + std::to_string(first + static_cast<int>(random() % 8));
      continue;
    }
    if (random() % 3 == 0) query += kPrefixes[random() % std::size(kPrefixes)];
    const std::string word =
        random() % 5 == 0 ? RandomText(random, 2) : RandomWord(random, r, page);
    query += random() % 4 == 0 ? "\"" + word + "\"" : word;
  }
  return query;
}

// What tells two results apart: their sizes and the first positions found by one alone.
std::string Difference(const std::vector<uint32_t>& index, const std::vector<uint32_t>& plain) {
  std::vector<uint32_t> only_index, only_plain;
  std::set_difference(index.begin(), index.end(), plain.begin(), plain.end(),
                      std::back_inserter(only_index));
  std::set_difference(plain.begin(), plain.end(), index.begin(), index.end(),
                      std::back_inserter(only_plain));
  if (only_index.empty() && only_plain.empty()) return "";
  std::string out = std::to_string(index.size()) + " found, " + std::to_string(plain.size()) +
                    " wanted; found alone:";
  for (size_t k = 0; k < only_index.size() && k < 5; ++k)
    out += " " + std::to_string(only_index[k]);
  out += "; wanted alone:";
  for (size_t k = 0; k < only_plain.size() && k < 5; ++k)
    out += " " + std::to_string(only_plain[k]);
  return out;
}

const char* const kMore[] = {"a", "e", "o", "к", "и", "е", " ", "1", "\""};

void CompareOn(std::mt19937& random, const Catalogue& c, CodePage page, size_t queries,
               Transliterate transliterate, ct::SearchThreads& threads) {
  std::vector<PlainRecord> plain;
  for (const ct::TagRecord* r : c.records) plain.push_back(Plain(*r, page, transliterate));
  ct::SearchResult unrelated;
  for (size_t i = 0; i < queries; ++i) {
    const std::string typed = RandomQuery(random, c, page);
    SCOPED_TRACE(typed);
    const ct::Query query = ct::ParseQuery(typed);
    const ct::SearchResult result = c.index->Search(query, threads, nullptr, &unrelated);
    ASSERT_EQ(
        Difference({result.positions.begin(), result.positions.end()}, PlainSearch(plain, query)),
        "");
    ASSERT_TRUE(std::is_sorted(result.positions.begin(), result.positions.end()));
    for (uint32_t position : result.positions) {
      ASSERT_EQ(c.index->record(position), c.records[position]);
    }
    // Typing on: another character, or another word; each searched from the result before.
    const std::string more =
        random() % 2
            ? typed + kMore[random() % std::size(kMore)]
            : typed + " " + RandomWord(random, *c.records[random() % c.records.size()], page);
    SCOPED_TRACE(more);
    const ct::Query longer = ct::ParseQuery(more);
    const ct::SearchResult refined = c.index->Search(longer, threads, nullptr, &result);
    ASSERT_EQ(Difference({refined.positions.begin(), refined.positions.end()},
                         PlainSearch(plain, longer)),
              "");
    unrelated = refined;
  }
}

TEST(DifferentialTest, SmallCataloguesInEveryCodePage) {
  std::mt19937 random(2024);
  ct::InPlaceSearchThreads threads;
  for (int round = 0; round < 15; ++round) {
    const auto page = static_cast<CodePage>(round % 5);
    SCOPED_TRACE(std::string(ct::CodePageName(page)) + " round " + std::to_string(round));
    const Catalogue c(RandomTracks(random, 20 + random() % 300, page), page);
    // ICU itself transliterates for the plain search here.
    CompareOn(random, c, page, 40, ct::IcuTransliteration, threads);
  }
}

TEST(DifferentialTest, ACatalogueOfSeveralChunksOnThreads) {
  std::mt19937 random(77);
  search_fixture::ThreadPerPiece threads;
  const Catalogue c(RandomTracks(random, 20000, CodePage::kCp1251), CodePage::kCp1251, &threads);
  ASSERT_EQ(c.records.size(), 20000u);
  CompareOn(random, c, CodePage::kCp1251, 40, TableTransliteration, threads);
}

}  // namespace
