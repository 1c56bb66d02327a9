/*
 * Checks the decoding of the 128 bytes at a file's end against tables of expected records. The
 * first tests work in memory: Decode appends one tag block to a new list and copies the record
 * out, while the year, trimming and genre helpers are called directly. The ReadTagFileTest cases
 * then read files of a temporary tree into a list. Texts are compared as Windows-1251 bytes.
 * Records are counted in a global, so Decode and the fixture reset the global state before they
 * start a list.
 */
#include "CT/tags/id3v1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "CT/error.h"
#include "CT/tags/genre_names.h"
#include "CT/text.h"
#include "fakes/global_state.h"
#include "scan/reference_scan.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;

// Records hold Windows-1251 bytes while this source is UTF-8, so the expected text is converted
// before it is compared.
const std::string kNoTag = ct::Utf8ToCp1251("нет тега");

// Owns copies of the texts, so that the result outlives the list, which is local to Decode.
struct Decoded {
  bool has_tag;
  std::string title, artist, album, comment, genre;
  int32_t year, track;
};

// Only the pointer of `tag` is passed on, so it must hold at least ct::kTagSize bytes. The reset
// comes first because the Index of the record is expected to start again from 0 on every call.
Decoded Decode(const std::string& tag) {
  fakes::ResetGlobals();
  ct::TagList list;
  ct::InitTagList(list);
  ct::AppendTagBlock(list, "/m/a.mp3", reinterpret_cast<const unsigned char*>(tag.data()), true);
  const ct::TagRecord& r = *list.First;
  EXPECT_EQ(r.Path, "/m/a.mp3");
  EXPECT_EQ(r.Index, 0);
  // The list ends in a blank record: one append moves Current from First to the record behind it,
  // where the next file will go.
  EXPECT_EQ(list.Current, r.Next);
  return {r.HasTag,           std::string(r.Title),   std::string(r.Artist),
          std::string(r.Album), std::string(r.Comment), std::string(r.Genre),
          r.Year,             r.Track};
}

// A blank field is treated by its kind: a title or comment stays empty, an artist or album gets a
// fixed text, a year or track becomes -1. The genre byte has no blank value, so 0 reads as Blues,
// and numbers above 147 give the text for no genre.
TEST(Id3v1Test, DecodesTheFieldsOfATag) {
  const std::string unknown = ct::Utf8ToCp1251("Неизвестный");
  const std::string unnamed = ct::Utf8ToCp1251("Безымянный");
  const std::string no_genre = ct::Utf8ToCp1251("вне жанров");
  const std::string cyrillic = ct::Utf8ToCp1251("Кино");
  // The arguments after the comment are the track, the genre and the three mark bytes, so 7 and 17
  // in the first case come out as track 7 and Rock. In the 1.0 case the comment is 29 letters and
  // the byte 'Z', so the expected track is 90.
  const struct {
    const char* name;
    std::string tag;
    Decoded want;
  } kCases[] = {
      {"all fields", Id3v1("Title", "Artist", "Album", "1999", "Comment", 7, 17),
       {true, "Title", "Artist", "Album", "Comment", "Rock", 1999, 7}},
      {"trailing blanks go, leading stay", Id3v1("  T  ", "  Word  ", " Al ", "", " c "),
       {true, "  T", "  Word", " Al", " c", "Blues", -1, -1}},
      {"blank fields", Id3v1("   ", "  ", "      ", "    ", "  "),
       {true, "", unknown, unnamed, "", "Blues", -1, -1}},
      {"empty fields", Id3v1(""), {true, "", unknown, unnamed, "", "Blues", -1, -1}},
      {"a zero byte ends a text", Id3v1(std::string("Word\0junk", 9), std::string("A\0B", 3)),
       {true, "Word", "A", unnamed, "", "Blues", -1, -1}},
      {"full-length texts", Id3v1(std::string(30, 't'), std::string(30, 'a'), std::string(30, 'b')),
       {true, std::string(30, 't'), std::string(30, 'a'), std::string(30, 'b'), "", "Blues", -1, -1}},
      {"tabs are not blanks", Id3v1("T\t", "\t"), {true, "T\t", "\t", unnamed, "", "Blues", -1, -1}},
      {"bytes taken as they are", Id3v1(cyrillic, "\x98\xFF"),
       {true, cyrillic, "\x98\xFF", unnamed, "", "Blues", -1, -1}},
      {"1.1 comment and track", Id3v1("", "a", "b", "", "Note", 12),
       {true, "", "a", "b", "Note", "Blues", -1, 12}},
      // In the 1.0 form the comment fills 30 bytes: the 30th is read as the track.
      {"1.0 comment", Id3v1("", "a", "b", "", std::string(29, 'c'), 'Z'),
       {true, "", "a", "b", std::string(29, 'c'), "Blues", -1, 'Z'}},
      {"track 255", Id3v1("", "a", "b", "", "", 255), {true, "", "a", "b", "", "Blues", -1, 255}},
      {"genre 147", Id3v1("", "a", "b", "", "", 0, 147),
       {true, "", "a", "b", "", "Synthpop", -1, -1}},
      {"genre 148", Id3v1("", "a", "b", "", "", 0, 148), {true, "", "a", "b", "", no_genre, -1, -1}},
      {"genre 255", Id3v1("", "a", "b", "", "", 0, 255), {true, "", "a", "b", "", no_genre, -1, -1}},
      {"year up to its zero byte", Id3v1("", "a", "b", std::string("19\0\x31", 4)),
       {true, "", "a", "b", "", "Blues", 19, -1}},
      {"year of zero bytes", Id3v1("", "a", "b", std::string(4, '\0')),
       {true, "", "a", "b", "", "Blues", -1, -1}},
      {"no TAG", Id3v1("Title", "Artist", "Album", "1999", "C", 7, 17, "TAx"),
       {false, kNoTag, kNoTag, kNoTag, kNoTag, kNoTag, -1, -1}},
      {"lower-case tag", Id3v1("Title", "", "", "", "", 0, 0, "tag"),
       {false, kNoTag, kNoTag, kNoTag, kNoTag, kNoTag, -1, -1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Must hold before Decode runs, which would read past the end of a shorter string.
    ASSERT_EQ(c.tag.size(), ct::kTagSize);
    const Decoded got = Decode(c.tag);
    EXPECT_EQ(got.has_tag, c.want.has_tag);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.album, c.want.album);
    EXPECT_EQ(got.comment, c.want.comment);
    EXPECT_EQ(got.genre, c.want.genre);
    EXPECT_EQ(got.year, c.want.year);
    EXPECT_EQ(got.track, c.want.track);
  }
}

// Leading blanks are skipped, then one sign and one hex prefix may stand before digits that must
// reach the end of the text; anything else gives -1. So " -$A" is a blank, a minus and hex A,
// which makes -10, while "199 " fails on its last blank.
TEST(Id3v1Test, YearForms) {
  const struct {
    const char* name;
    std::string year;
    int32_t want;
  } kYears[] = {
      {"digits", "1999", 1999},        {"leading blank", " 199", 199},
      {"trailing blank", "199 ", -1},  {"letters", "abcd", -1},
      {"empty", "", -1},               {"blanks only", "    ", -1},
      {"dollar hex", "$7D0", 2000},    {"lower-case hex", "$7d0", 2000},
      {"x hex", "x7D0", 2000},         {"X hex", "X7D0", 2000},
      {"0x hex", "0x7D", 125},         {"0X hex", "0X7D", 125},
      {"plus", "+12", 12},             {"minus", "-12", -12},
      {"blank then sign", " -$A", -10}, {"zero", "0", 0},
      {"sign alone", "-", -1},         {"dollar alone", "$", -1},
      {"0x alone", "0x", -1},          {"hex digit in decimal", "19A9", -1},
      {"inner blank", "1 99", -1},     {"tab is no blank", "\t199", -1},
      {"two signs", "+-1", -1},        {"trailing sign", "1-", -1},
      {"overflow", "99999999999", -1}, {"leading zero", "0199", 199},
  };
  for (const auto& c : kYears) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ct::TagYear(c.year), c.want);
  }
}

// Only the space counts as a blank: in "a \t" the final tab stays and shields the space before it.
TEST(Id3v1Test, TrimTagTextRemovesTrailingBlanksOnly) {
  EXPECT_EQ(ct::TrimTagText("a  "), "a");
  EXPECT_EQ(ct::TrimTagText(" "), "");
  EXPECT_EQ(ct::TrimTagText("   "), "");
  EXPECT_EQ(ct::TrimTagText(""), "");
  EXPECT_EQ(ct::TrimTagText("  a"), "  a");
  EXPECT_EQ(ct::TrimTagText("a \t"), "a \t");
}

// A name lost or doubled inside the table would shift the ones after it, so two inner entries are
// checked along with both ends.
TEST(Id3v1Test, GenreTableEnds) {
  EXPECT_EQ(ct::GenreNames[0], "Blues");
  EXPECT_EQ(ct::GenreNames[17], "Rock");
  EXPECT_EQ(ct::GenreNames[80], "Folk");
  EXPECT_EQ(ct::GenreNames[147], "Synthpop");
}

// The reference scan's reading of one file by its whole path.
class ReadTagFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    ct::InitTagList(list);
  }
  void TearDown() override { fakes::ResetGlobals(); }
  ct::TagList list;
  fakes::TempTree tree;
};

TEST_F(ReadTagFileTest, ReadsTheLastBytesOfAFile) {
  tree.Mp3("long.mp3", Id3v1("Long", "A"), 5000);
  tree.Mp3("exact.mp3", Id3v1("Exact", "A"), 0);
  fakes::ReadTagFile(tree.Path("long.mp3"), list);
  fakes::ReadTagFile(tree.Path("exact.mp3"), list);
  ASSERT_EQ(ct::RecordCount(list), 2u);
  EXPECT_TRUE(list.First->HasTag);
  EXPECT_EQ(list.First->Title, "Long");
  EXPECT_EQ(list.First->Path, tree.Path("long.mp3"));
  // The second file is reached through Next, which also holds the list to the order in which the
  // files were read.
  EXPECT_EQ(list.First->Next->Title, "Exact");
}

TEST_F(ReadTagFileTest, FilesWithoutATagGetTheNoTagTexts) {
  // A tag one byte short: the whole file is less than a tag, so nothing of it is used.
  tree.File("short.mp3", Id3v1("Short").substr(0, 127));
  tree.File("empty.mp3", "");
  tree.Mp3("plain.mp3", std::string(128, 'x'));
  ASSERT_EQ(mkfifo(tree.Path("fifo.mp3").c_str(), 0600), 0);  // must not wait for a writer
  tree.Folder("dir.mp3");
  // Each file gets a list of its own, so First is its record whatever the others did. A file
  // without a usable tag still yields exactly one record, with its path filled in.
  for (const char* name : {"short.mp3", "empty.mp3", "plain.mp3", "fifo.mp3", "dir.mp3"}) {
    SCOPED_TRACE(name);
    ct::TagList one;
    ct::InitTagList(one);
    fakes::ReadTagFile(tree.Path(name), one);
    ASSERT_EQ(ct::RecordCount(one), 1u);
    const ct::TagRecord& r = *one.First;
    EXPECT_FALSE(r.HasTag);
    EXPECT_EQ(r.Path, tree.Path(name));
    for (std::string_view text : {r.Title, r.Artist, r.Album, r.Comment, r.Genre}) {
      EXPECT_EQ(text, kNoTag);
    }
    EXPECT_EQ(r.Year, -1);
    EXPECT_EQ(r.Track, -1);
  }
}

// The record is appended before the error is thrown, so a caller that catches it finds the file in
// the list as one without a tag, and the global counter has already counted it.
TEST_F(ReadTagFileTest, AFileThatCannotBeOpenedGetsItsRecordThenThrows) {
  const std::string missing = tree.Path("gone.mp3");
  try {
    fakes::ReadTagFile(missing, list);
    FAIL() << "no error";
  } catch (const ct::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
  ASSERT_EQ(ct::RecordCount(list), 1u);
  EXPECT_FALSE(list.First->HasTag);
  EXPECT_EQ(list.First->Title, kNoTag);
  EXPECT_EQ(list.First->Path, missing);
  EXPECT_EQ(ct::RecordCounter, 1);
}

// Unlike a path that cannot be opened, an empty one neither throws nor leaves a record, and the
// counter stays at 0.
TEST_F(ReadTagFileTest, AnEmptyPathAppendsNothing) {
  fakes::ReadTagFile("", list);
  EXPECT_EQ(ct::RecordCount(list), 0u);
  EXPECT_EQ(ct::RecordCounter, 0);
}

}  // namespace
