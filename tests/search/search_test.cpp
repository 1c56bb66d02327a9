/*
 * Runs typed queries against small catalogues built in memory and compares the tracks found with
 * those expected. Each Catalogue makes its list and index from kTracks and leaves out tracks whose
 * texts its code page cannot hold, so the expectations are cut down to the letters present. Found
 * parses, searches and turns positions into letters; the later tests call the index directly to
 * check the selection list, empty lists and the stop flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CT/catalog/selection_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/search/search_index.h"
#include "CT/text.h"
#include "search/search_fixture.h"

namespace {

using ct::CodePage;
using search_fixture::Catalogue;
using search_fixture::Track;

// The own texts as the tag reader puts them in: Windows-1251 bytes whatever the page.
const std::string kNoTag = ct::Utf8ToCp1251("нет тега");
// These constants must stay above kTracks, which copies them: objects in one file are initialised
// in the order they are defined.
const std::string kUnknown = ct::Utf8ToCp1251("Неизвестный");
const std::string kUnnamed = ct::Utf8ToCp1251("Безымянный");
const std::string kNoGenre = ct::Utf8ToCp1251("вне жанров");

// Tracks A to I. Their texts are UTF-8 here; each catalogue holds those its code page can.
const std::vector<Track> kTracks = {
    {"A", "Группа крови", "Кино", "Звезда по имени Солнце", "Rock", "", 1988,
     "/music/Кино/01 Группа крови.mp3"},
    {"B", "Батарейка", "Жуки", "Тополиный пух", "Pop", "Хит 1998", 1998,
     "/music/Жуки/Батарейка.mp3"},
    {"C", "Прованс", "Ёлка", "Город обмана", "Pop", "", 2011, "/music/Ёлка/provence.mp3"},
    {"D", "Звезда по имени Солнце", "Виктор Цой", "", "Rock", "", -1, "/music/Цой/Звезда.mp3"},
    {"E", "Jóga", "Björk", "Homogenic", "Electronic", "Ísland", 1997, "/music/bjork/joga-1997.mp3"},
    {"F", "Straße", "Die Ärzte", "Geräusch", "Punk Rock", "remaster:2009", 2003,
     "/music/Ärzte/Straße.mp3"},
    {"G", "", kUnknown, kUnnamed, kNoGenre, "", -1, "/music/untitled.mp3", true},
    {"H", kNoTag, kNoTag, kNoTag, kNoTag, kNoTag, -1, "/music/broken.mp3", true},
    {"I", "Moscow Nights", "Kino Tribute Band", "Live", "Rock", "live", 1995,
     "/music/tribute/moscow nights.mp3"},
};

// The letters of the tracks found, in their order.
std::string Found(const Catalogue& c, std::string_view typed) {
  ct::InPlaceSearchThreads threads;
  const ct::SearchResult result = c.index->Search(ct::ParseQuery(typed), threads);
  EXPECT_FALSE(result.stopped);
  std::string letters;
  for (uint32_t position : result.positions) {
    // A position has to mean the same track in the index, in records and in letters. The last
    // holds one character per track, so a track's letter must be a single character.
    EXPECT_EQ(c.index->record(position), c.records[position]);
    letters += c.letters[position];
  }
  return letters;
}

// Transliteration works from the record's side only: "kino" finds A, whose Кино is also indexed as
// kino, but "кино" does not find I, whose artist is spelt Kino. A track with no year holds -1, so
// an open start, which begins at 0, misses it, while "-год:1990-1999" lets D, G and H through.
TEST(SearchTest, ATableOfQueriesInEveryCodePage) {
  const struct {
    const char* typed;
    const char* want;  // of those tracks that the catalogue's code page holds
  } kCases[] = {
      // Case, ё and е, diacritics.
      {"кино", "A"},
      {"КИНО", "A"},
      {"KINO", "AI"},
      {"елка", "C"},
      {"ёлка", "C"},
      {"ЁЛКА", "C"},
      {"bjork", "E"},
      {"Björk", "E"},
      {"BJÖRK", "E"},
      {"island", "E"},
      {"strasse", "F"},
      {"straße", "F"},
      {"ärzte", "F"},
      {"arzte", "F"},
      // The other keyboard layout, both ways.
      {"rbyj", "A"},
      {"Rbyj", "A"},
      {"ьщысщц", "I"},
      // Transliteration.
      {"kino", "AI"},
      {"zhuki", "B"},
      {"tsoy", "D"},
      {"viktor tsoy", "D"},
      {"tsoi", ""},
      {"gruppa krovi", "A"},
      {"neizvestnyy", "G"},
      // Words, phrases, exclusion.
      {"группа крови", "A"},
      {"крови группа", "A"},
      {"\"группа крови\"", "A"},
      {"\"крови группа\"", ""},
      {"\"moscow nights\"", "I"},
      {"звезда", "AD"},
      {"-rock", "BCEGH"},
      {"pop -жуки", "C"},
      {"kino -tribute", "A"},
      {"-\"punk rock\"", "ABCDEGHI"},
      // The file name is searched, its folder only by path.
      {"provence", "C"},
      {"joga-1997", "E"},
      {"tribute", "I"},
      {"bjork/", ""},
      {"music", ""},
      // Each field.
      {"артист:кино", "A"},
      {"artist:kino", "AI"},
      {"Артист:Кино", "A"},
      {"название:звезда", "D"},
      {"title:joga", "E"},
      {"title:provence", ""},
      {"название:joga-1997", ""},
      {"path:прованс", ""},
      {"альбом:звезда", "A"},
      {"album:homogenic", "E"},
      {"album:live", "I"},
      {"жанр:pop", "BC"},
      {"genre:rock", "ADFI"},
      {"genre:\"punk rock\"", "F"},
      {"комментарий:хит", "B"},
      {"comment:1998", "B"},
      {"comment:live", "I"},
      {"путь:кино", "A"},
      {"путь:kino", "A"},
      {"path:music", "ABCDEFGHI"},
      {"path:/кино/01", "A"},
      {"path:\"/moscow n\"", "I"},
      {"path:music/jo", ""},
      {"-path:tribute", "ABCDEFGH"},
      // Years.
      {"год:1988", "A"},
      {"год:1990-1999", "BEI"},
      {"year:1999-1990", "BEI"},
      {"год:2000-", "CF"},
      {"год:-1990", "A"},
      {"-год:1990-1999", "ACDFGH"},
      {"год:0-9999", "ABCEFI"},
      {"год:1998 pop", "B"},
      {"год:abc", ""},
      // Unknown prefixes are words.
      {"remaster:2009", "F"},
      {"foo:кино", ""},
      {"hit:1998", ""},
      // The program's own texts.
      {"нет тега", "H"},
      {"\"нет тега\"", "H"},
      {"неизвестный", "G"},
      {"безымянный", "G"},
      {"жанр:\"вне жанров\"", "G"},
      // Queries of blanks, or of words still being typed, find every track.
      {"", "ABCDEFGHI"},
      {"   \t ", "ABCDEFGHI"},
      {"-", "ABCDEFGHI"},
      {"artist:", "ABCDEFGHI"},
  };
  // The same table runs for each page, because folding starts from the bytes stored in that page
  // and has to end in the same answers.
  for (CodePage page : {CodePage::kCp1251, CodePage::kKoi8r, CodePage::kCp1252, CodePage::kLatin1,
                        CodePage::kUtf8}) {
    SCOPED_TRACE(std::string(ct::CodePageName(page)));
    const Catalogue c(kTracks, page);
    for (const auto& q : kCases) {
      SCOPED_TRACE(q.typed);
      std::string want;
      // Keeps only the letters this catalogue holds. Windows-1252 has no Cyrillic, so A is left
      // out there and the "AI" expected for "kino" becomes "I"; G and H stay on every page because
      // their texts are given as bytes.
      for (char letter : std::string(q.want)) {
        if (c.letters.find(letter) != std::string::npos) want += letter;
      }
      EXPECT_EQ(Found(c, q.typed), want);
    }
  }
}

TEST(SearchTest, TheResultIsTheSelectionATreePressWouldFill) {
  const Catalogue c(kTracks, CodePage::kUtf8);
  ct::InPlaceSearchThreads threads;
  const ct::SearchResult result = c.index->Search(ct::ParseQuery("rock"), threads);
  ct::SelectionList selection;
  ct::ResultToSelection(*c.index, result, selection);
  EXPECT_EQ(selection.Source, c.list.Store);
  std::string letters;
  // The list ends in a node whose Next is null and which carries no track, so the loop stops
  // before reading its Record.
  for (const ct::SelectionNode* n = selection.FirstNode; n->Next != nullptr; n = n->Next) {
    for (size_t k = 0; k < c.records.size(); ++k) {
      // Compared by address: the selection must point at the catalogue's own records, and a copy
      // would leave its letter out.
      if (c.records[k] == n->Record) letters += c.letters[k];
    }
  }
  EXPECT_EQ(letters, "ADFI");
}

// The first pass uses a list that InitTagList never touched, the second one that is set up but has
// no records. Both must give a real index with no tracks, and even the blank query, which matches
// every track, then finds nothing.
TEST(SearchTest, AnAbsentOrEmptyCatalogueFindsNothing) {
  ct::InPlaceSearchThreads threads;
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started);
    ct::TagList list;
    if (started) ct::InitTagList(list);
    const auto index = ct::SearchIndex::Build(list, threads);
    // Stops the test here on null, since the index is dereferenced below.
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->track_count(), 0u);
    for (const char* typed : {"", "kino", "год:1990"}) {
      const ct::SearchResult result = index->Search(ct::ParseQuery(typed), threads);
      EXPECT_FALSE(result.stopped);
      EXPECT_TRUE(result.positions.empty());
    }
  }
}

TEST(SearchTest, ASetStopFlagEndsTheBuildAndTheSearch) {
  const Catalogue c(kTracks, CodePage::kUtf8);
  ct::InPlaceSearchThreads threads;
  // Set before either call starts, so the outcome does not depend on timing.
  const std::atomic<bool> stop{true};
  // A stopped build returns null instead of a partly filled index, so callers that pass a flag
  // must check for it.
  EXPECT_EQ(ct::SearchIndex::Build(c.list, threads, &stop), nullptr);
  const ct::SearchResult result = c.index->Search(ct::ParseQuery("rock"), threads, &stop);
  EXPECT_TRUE(result.stopped);
  EXPECT_TRUE(result.positions.empty());
  // A stopped result is never searched on from.
  const ct::SearchResult next =
      c.index->Search(ct::ParseQuery("rock band"), threads, nullptr, &result);
  // "rock band" narrows "rock", so the earlier result could have served as the starting set. It is
  // empty because it was stopped, and searching within it would give 0 instead of the one match,
  // I, with genre Rock and artist Kino Tribute Band.
  EXPECT_EQ(next.positions.size(), 1u);
}

}  // namespace
