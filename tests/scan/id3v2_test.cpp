/*
 * Checks how ID3v2 tags at the start of files become records, from whole folder scans down to
 * single helpers. A scan test writes tag bytes into a temporary tree, runs the scan with one
 * thread or four, and compares the records, turned back into UTF-8, in the order of the file
 * names. The later tests call the genre, year and track readers and the tag parser directly, on
 * odd texts, on tags built to be costly and on every cut of one tag. The code page is a global
 * that has to be set before a scan, because texts are converted as they are stored.
 */
#include "CT/tags/id3v2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CT/scan/scan_folder.h"
#include "CT/tags/id3v1.h"
#include "CT/tags/id3v2_walk.h"
#include "CT/text.h"
#include "fakes/files.h"
#include "fakes/global_state.h"
#include "fakes/id3v2_writer.h"
#include "fakes/listing_watch.h"
#include "scan/strange_tree.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v2File;
using fakes::Id3v2Frame;
using fakes::Id3v2Tag;
using fakes::Latin1Text;
using fakes::Utf16BeText;
using fakes::Utf16Text;
using fakes::Utf8Text;

// A record's fields, its texts read in the code page of its store, in UTF-8.
struct Shown {
  bool has_tag;
  std::string title, artist, album, comment, genre;
  int32_t year, track;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this function by its argument's namespace and uses it to show records in a
// failure; without it a mismatch would be printed as raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{" << s.has_tag << ", \"" << s.title << "\", \"" << s.artist << "\", \"" << s.album
      << "\", \"" << s.comment << "\", \"" << s.genre << "\", " << s.year << ", " << s.track << "}";
}

// `page` must be the one the scan stored the texts in. The byte EB, for example, is "К" in KOI8-R
// but "л" in Windows-1251, so a wrong page would show other letters without any error.
Shown Show(const ct::TagRecord& r, ct::CodePage page) {
  auto text = [page](std::string_view t) { return ct::TagTextToUtf8(t, page); };
  return {r.HasTag,        text(r.Title), text(r.Artist), text(r.Album),
          text(r.Comment), text(r.Genre), r.Year,         r.Track};
}

// Expected when neither kind of tag gives anything. It is written in UTF-8, because Show converts
// a record's texts before they are compared.
const Shown kNoTag = {false, "нет тега", "нет тега", "нет тега", "нет тега", "нет тега", -1, -1};

// One file to write and the record it must give. The type has a name so that ExpectRecords can
// take a table of any length by reference.
struct FileCase {
  const char* name;
  std::string file;
  Shown want;
};

// Each case scans on the plain walk (1) and on a pool (4): both read the start of a file in the
// thread that read its end, and must give the same records.
class Id3v2ScanTest : public ::testing::TestWithParam<int> {
 protected:
  // Scan leaves its code page in a global, so the global state is reset on both sides of every
  // test.
  void SetUp() override { fakes::ResetGlobals(); }
  void TearDown() override { fakes::ResetGlobals(); }

  // The records of a scan of the tree, in `page`, reading ID3v2 tags when `id3v2`, calling
  // `listed` after each folder's listing.
  std::vector<Shown> Scan(ct::CodePage page = ct::CodePage::kCp1251, bool id3v2 = true,
                          std::function<void(const std::string&)> listed = {}) {
    // Set before the scan starts, since the conversion happens while records are filled; Show
    // below is given the same page to undo it.
    ct::TagCodePage = page;
    ct::TagList list;
    ct::InitTagList(list);
    ct::ScanOptions options{GetParam()};
    options.read_id3v2 = id3v2;
    options.id3v2 = &fakes::TagLib();
    // Stands in for the disk and calls `listed` between the listing of a folder and the reading of
    // its files. That gap is where a test can swap a file; an empty function means no swap.
    fakes::ListingWatch files(std::move(listed));
    ct::ScanFolder(files, tree.root() + "/", "*.mp3", list, options);
    std::vector<Shown> out;
    // The record with no Next is the blank one that ends the list, not a file. An empty folder
    // leaves only that one, and the result is then empty.
    for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
      out.push_back(Show(*r, page));
    }
    return out;
  }

  // Scans a tree of one file for each case and holds each record to the case's.
  template <size_t N>
  void ExpectRecords(const FileCase (&cases)[N]) {
    // Numbering from 100 keeps the order of the names equal to the order of the cases: f100 and
    // f101 sort as their numbers do, whereas f9 would sort after f10. This holds for up to 900
    // cases.
    for (size_t i = 0; i < N; ++i) tree.File("f" + std::to_string(100 + i) + ".mp3", cases[i].file);
    const std::vector<Shown> got = Scan();
    // Stops here when the count differs, because the loop below indexes both arrays with the same
    // i.
    ASSERT_EQ(got.size(), N);
    for (size_t i = 0; i < N; ++i) {
      SCOPED_TRACE(cases[i].name);
      EXPECT_EQ(got[i], cases[i].want);
    }
  }

  fakes::TempTree tree;
};

// A record is filled even when its tag holds a single known frame: the title and comment default
// to empty, the artist, album and genre to fixed texts, the year and track to -1. In a 2.4 tag
// TDRC decides the year wherever it stands, and one that is no year gives -1 without falling back
// on TYER. An ID3v1 tag at the end of the file is taken before anything at its start.
TEST_P(Id3v2ScanTest, ReadsEveryVersionAndTextEncoding) {
  // The cut file is 66 bytes long: 10 of tag header, 10 of frame header and 6 of body for TIT2
  // (the encoding byte and "Whole"), then 40 of TPE1. Those 40 are its header and 30 of its 501
  // body bytes, so the artist is dropped while the title, which is whole, is kept.
  const struct {
    const char* name;
    std::string file;
    Shown want;
  } kCases[] = {
      {"2.2, Latin-1, \"(17)\", \"3/12\"",
       Id3v2File(Id3v2Tag(2, {{"TT2", Latin1Text("Song")},
                              {"TP1", Latin1Text("Abba")},
                              {"TAL", Latin1Text("Gold")},
                              {"TYE", Latin1Text("1992")},
                              {"TRK", Latin1Text("3/12")},
                              {"TCO", Latin1Text("(17)")},
                              {"COM", fakes::Latin1Comment("eng", "Note")}})),
       {true, "Song", "Abba", "Gold", "Note", "Rock", 1992, 3}},
      {"2.3, UTF-16 with a little-endian BOM, Cyrillic, \"(17)Rock\"",
       Id3v2File(Id3v2Tag(3, {{"TIT2", Utf16Text(u"Группа крови")},
                              {"TPE1", Utf16Text(u"Кино")},
                              {"TALB", Utf16Text(u"Группа крови")},
                              {"TYER", Latin1Text("1988")},
                              {"TRCK", Latin1Text("1")},
                              {"TCON", Latin1Text("(17)Rock")}})),
       {true, "Группа крови", "Кино", "Группа крови", "", "Rock", 1988, 1}},
      {"2.3, UTF-16 with a big-endian BOM, tag-level unsynchronisation",
       Id3v2File(
           Id3v2Tag(3, {{"TIT2", Utf16Text(u"Ёлка", true)}, {"TPE1", Utf16Text(u"ДДТ")}}, 0, true)),
       {true, "Ёлка", "ДДТ", "Безымянный", "", "вне жанров", -1, -1}},
      {"2.4, UTF-16BE without BOM, TDRC \"2004-05-01\"",
       Id3v2File(Id3v2Tag(4, {{"TIT2", Utf16BeText(u"Песня")},
                              {"TPE1", Utf16BeText(u"Земфира")},
                              {"TDRC", Latin1Text("2004-05-01")},
                              {"TRCK", Latin1Text("07/10")},
                              {"TCON", Utf16BeText(u"Пост-панк")}})),
       {true, "Песня", "Земфира", "Безымянный", "", "Пост-панк", 2004, 7}},
      {"2.4, the year in TYER alone",
       Id3v2File(Id3v2Tag(4, {{"TIT2", Latin1Text("Old")}, {"TYER", Latin1Text("1997")}})),
       {true, "Old", "Неизвестный", "Безымянный", "", "вне жанров", 1997, -1}},
      {"2.4, TDRC before TYER, whichever comes first",
       Id3v2File(Id3v2Tag(4, {{"TYER", Latin1Text("1997")}, {"TDRC", Latin1Text("2004-05")}})),
       {true, "", "Неизвестный", "Безымянный", "", "вне жанров", 2004, -1}},
      {"2.3, TCON \"((Bracket)\": a doubled parenthesis stands for one",
       Id3v2File(Id3v2Tag(3, {{"TCON", Latin1Text("((Bracket)")}})),
       {true, "", "Неизвестный", "Безымянный", "", "(Bracket)", -1, -1}},
      {"a TDRC of more digits than a year's is no year",
       Id3v2File(Id3v2Tag(4, {{"TDRC", Latin1Text("-2147483649")}, {"TYER", Latin1Text("1997")}})),
       {true, "", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}},
      {"2.3, a TYER after a blank",
       Id3v2File(Id3v2Tag(3, {{"TYER", Latin1Text(" 1999")}})),
       {true, "", "Неизвестный", "Безымянный", "", "вне жанров", 1999, -1}},
      {"2.4, UTF-8; characters Windows-1251 lacks become \"?\"",
       Id3v2File(Id3v2Tag(4, {{"TIT2", Utf8Text("Beyoncé 中 😀")},
                              {"TPE1", Utf8Text("Жанна № 1")},
                              {"TCON", Utf8Text("147")}})),
       {true, "Beyonc? ? ?", "Жанна № 1", "Безымянный", "", "Synthpop", -1, -1}},
      {"UTF-16 surrogate pair is one character",
       Id3v2File(Id3v2Tag(3, {{"TIT2", Utf16Text(u"a\U0001F600b")}})),
       {true, "a?b", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}},
      {"trailing blanks trimmed, blank artist and album are the fixed texts",
       Id3v2File(Id3v2Tag(3, {{"TIT2", Latin1Text("  Song  ")},
                              {"TPE1", Latin1Text("   ")},
                              {"TALB", Latin1Text(" ")},
                              {"TCON", Latin1Text("(200)")}})),
       {true, "  Song", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}},
      {"a frame without a title: empty title",
       Id3v2File(Id3v2Tag(4, {{"TPE1", Latin1Text("Abba")}}, 64)),
       {true, "", "Abba", "Безымянный", "", "вне жанров", -1, -1}},
      {"a short file (under 128 bytes) with a tag",
       Id3v2Tag(3, {{"TIT2", Latin1Text("Tiny")}}),
       {true, "Tiny", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}},
      {"ID3v1 wins over ID3v2",
       Id3v2Tag(3, {{"TIT2", Latin1Text("Two")}}) + std::string(300, '\xFF') +
           fakes::Id3v1("One", "Abba", "", "1999", "", 0, 17),
       {true, "One", "Abba", "Безымянный", "", "Rock", 1999, -1}},
      {"damaged header: a size byte with its top bit",
       "ID3\x03\x00\x00\x00\x00\x80\x10" + std::string(500, '\0'), kNoTag},
      {"damaged header: version 2.5", Id3v2File(Id3v2Tag(5, {{"TIT2", Latin1Text("X")}})), kNoTag},
      {"damaged header: size 0", Id3v2File(Id3v2Tag(3, {})), kNoTag},
      {"no frame, only padding", Id3v2File(Id3v2Tag(3, {}, 100)), kNoTag},
      {"frames cut off by the end of the file give what is whole",
       Id3v2Tag(3, {{"TIT2", Latin1Text("Whole")}, {"TPE1", Latin1Text(std::string(500, 'a'))}})
           .substr(0, 10 + 10 + 6 + 40),
       {true, "Whole", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}},
      {"no ID3v2 tag at all", std::string(400, '\x55'), kNoTag},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    tree.File("f" + std::to_string(100 + i) + ".mp3", kCases[i].file);
  }
  const std::vector<Shown> got = Scan();
  ASSERT_EQ(got.size(), std::size(kCases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(got[i], kCases[i].want);
  }
}

// Scan hands over the parser here too, so it is read_id3v2 alone that keeps the tag from being
// used.
TEST_P(Id3v2ScanTest, OffByDefaultAFileWithOnlyID3v2HasNoTag) {
  tree.File("a.mp3", Id3v2File(Id3v2Tag(3, {{"TIT2", Latin1Text("Song")}})));
  EXPECT_EQ(Scan(ct::CodePage::kCp1251, false), std::vector<Shown>{kNoTag});
}

TEST_P(Id3v2ScanTest, AFifoNamedLikeAnMp3HasNoTag) {
  // Nothing writes to it: a reader that opened it for its start would wait or read nothing.
  ASSERT_EQ(mkfifo(tree.Path("pipe.mp3").c_str(), 0600), 0);
  EXPECT_EQ(Scan(), std::vector<Shown>{kNoTag});
}

TEST_P(Id3v2ScanTest, AFileThatBecomesAFifoIsReadWithoutWaiting) {
  tree.File("a.mp3", Id3v2File(Id3v2Tag(3, {{"TIT2", Latin1Text("A")}})));
  tree.File("b.mp3", Id3v2File(Id3v2Tag(3, {{"TIT2", Latin1Text("B")}})));
  // Listed as a regular file, a FIFO by the time it is read: the reads of its end and of its
  // start both open it, and no writer ever comes.
  fakes::FifoRescue rescue(tree.Path("b.mp3"));
  // The root is the only folder, so the swap runs once, when both names are already listed as
  // regular files. Scan with its default callback would leave b.mp3 as it was written.
  const std::vector<Shown> got = Scan(ct::CodePage::kCp1251, true, [this](const std::string&) {
    std::filesystem::remove(tree.Path("b.mp3"));
    ASSERT_EQ(0, mkfifo(tree.Path("b.mp3").c_str(), 0600));
  });
  // Finish reports whether the rescue had to release a waiting reader. It lets a blocking open
  // show up as a failed check instead of a test that hangs.
  EXPECT_FALSE(rescue.Finish()) << "a read of the FIFO waited for a writer";
  EXPECT_EQ(got, (std::vector<Shown>{
                     {true, "A", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}, kNoTag}));
}

// A sparse file of `size` bytes holding each of `pieces` (its offset and bytes), so that one of
// many megabytes takes a few blocks of the disk.
void SparseFile(const std::string& path, off_t size,
                std::initializer_list<std::pair<off_t, std::string>> pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, bytes] : pieces) {
    // A short write counts as a failure, since a piece written in part would make a different file
    // from the one the test describes.
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  }
  // Comes after the pieces so that the length is `size` wherever they end; a gap after the last
  // one becomes a hole that reads as zeros.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// A file whose 2.3 tag ends at byte `end`: TIT2 "Near", a PRIV frame whose body, but for its
// first byte, is a hole that fills the tag up, and TPE1 "Far" last, ending at `end`; then
// 300 audio bytes.
void TagEndingAt(const std::string& path, off_t end) {
  // Builds the ten bytes before a 2.3 frame's body: the four-letter name, the size as a plain
  // big-endian integer, and two zero flag bytes. A size of 5 gives 00 00 00 05. The size covers
  // the body only.
  auto header = [](const char* id, uint32_t size) {
    std::string h = id;
    for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>(size >> shift);
    return h + std::string(2, '\0');
  };
  // The size 5 is the encoding byte plus "Near", and the 4 below is the same byte plus "Far", so
  // the two frames take 15 and 14 bytes with their headers.
  const std::string title = header("TIT2", 5) + Latin1Text("Near");
  const std::string artist = header("TPE1", 4) + Latin1Text("Far");
  // What is left for the PRIV body once the tag header (10), both text frames (29) and PRIV's own
  // header (10) are taken off, that is `end` - 49. The frames then fill the tag exactly, with no
  // padding, and TPE1 ends at `end`.
  const off_t filler = end - 10 - static_cast<off_t>(title.size() + artist.size()) - 10;
  // The tag header's size leaves out its own ten bytes, hence `end` - 10. It is written with seven
  // bits to a byte, unlike the frame sizes. The explicit length of 6 keeps the two zero bytes of
  // the literal.
  const std::string start = std::string("ID3\x03\x00\x00", 6) +
                            fakes::Synchsafe(static_cast<uint32_t>(end - 10)) + title +
                            header("PRIV", static_cast<uint32_t>(filler)) + "x";
  // Only the two ends of the tag and the audio are written; the PRIV body between them is left as
  // a hole.
  SparseFile(path, end + 300,
             {{0, start},
              {end - static_cast<off_t>(artist.size()), artist},
              {end, std::string(300, '\xFF')}});
}

// The limit counts bytes of the file, tag header included. The first file puts the last byte of
// TPE1 just inside it. The second moves that byte out, and the third moves all 14 bytes of the
// frame out, so that it starts exactly at the limit. What lies before the limit is still used in
// each case.
TEST_P(Id3v2ScanTest, NoFrameIsReadBeyondTheFirst16MiBOfAFile) {
  const off_t limit = static_cast<off_t>(ct::kMaxId3v2Bytes);
  ASSERT_EQ(limit, 16 << 20);
  TagEndingAt(tree.Path("a.mp3"), limit);       // the last frame's last byte the limit's last
  TagEndingAt(tree.Path("b.mp3"), limit + 1);   // one byte past it
  TagEndingAt(tree.Path("c.mp3"), limit + 14);  // the whole last frame past it
  const std::vector<Shown> got = Scan();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Shown{true, "Near", "Far", "Безымянный", "", "вне жанров", -1, -1}));
  // A frame cut short by a single byte is not read.
  EXPECT_EQ(got[1], (Shown{true, "Near", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}));
  EXPECT_EQ(got[2], (Shown{true, "Near", "Неизвестный", "Безымянный", "", "вне жанров", -1, -1}));
}

// A character the page lacks becomes one "?": "é" in the two Cyrillic pages, and each of the four
// letters of "Кино" in the two Western ones.
TEST_P(Id3v2ScanTest, TextsAreConvertedIntoTheCodePage) {
  tree.File("a.mp3",
            Id3v2File(Id3v2Tag(4, {{"TIT2", Utf8Text("Beyoncé")}, {"TPE1", Utf16Text(u"Кино")}})));
  const struct {
    ct::CodePage page;
    std::string title, artist;
  } kPages[] = {
      {ct::CodePage::kCp1251, "Beyonc?", "Кино"}, {ct::CodePage::kKoi8r, "Beyonc?", "Кино"},
      {ct::CodePage::kCp1252, "Beyoncé", "????"}, {ct::CodePage::kLatin1, "Beyoncé", "????"},
      {ct::CodePage::kUtf8, "Beyoncé", "Кино"},
  };
  // The same file is scanned again for each page, because a finished list cannot be turned into
  // another page once characters have become "?".
  for (const auto& c : kPages) {
    SCOPED_TRACE(std::string(ct::CodePageName(c.page)));
    const std::vector<Shown> got = Scan(c.page);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, c.title);
    EXPECT_EQ(got[0].artist, c.artist);
    // The program's own texts stay what they are in every page.
    EXPECT_EQ(got[0].album, "Безымянный");
    EXPECT_EQ(got[0].genre, "вне жанров");
  }
}

// Looks at the list itself instead of going through Scan, since Show would hide a mistake made the
// same way in both directions of the conversion.
TEST_P(Id3v2ScanTest, TheStoredBytesAreThoseOfTheCodePage) {
  tree.File("a.mp3", Id3v2File(Id3v2Tag(3, {{"TIT2", Utf16Text(u"Кино")}})));
  ct::TagCodePage = ct::CodePage::kKoi8r;
  ct::TagList list;
  ct::InitTagList(list);
  ct::ScanOptions options{GetParam()};
  options.read_id3v2 = true;
  options.id3v2 = &fakes::TagLib();
  ct::ScanFolder(fakes::Disk(), tree.root() + "/", "*.mp3", list, options);
  EXPECT_EQ(list.First->Title, "\xEB\xC9\xCE\xCF");
  EXPECT_EQ(list.First->Artist, ct::kUnknownArtist);
}

// A record with only a title and an artist.
Shown Titled(std::string title, std::string artist = "Неизвестный") {
  return {true, std::move(title), std::move(artist), "Безымянный", "", "вне жанров", -1, -1};
}

// The three frames that a lost extended header or footer would cost: the first or the last.
const std::vector<Id3v2Frame> kThree = {
    {"TIT2", Latin1Text("One")}, {"TPE1", Latin1Text("Two")}, {"TALB", Latin1Text("Three")}};
const Shown kThreeShown = {true, "One", "Two", "Three", "", "вне жанров", -1, -1};

// UTF-16 texts with a BOM each, separated by a zero code unit: the values of a 2.4 frame.
std::string Utf16Values(std::initializer_list<std::u16string_view> values) {
  // The first byte is the encoding mark for UTF-16 with a byte order mark, and it stands once for
  // the whole frame.
  std::string body = "\x01";
  for (std::u16string_view v : values) {
    // A length above 1 means that a value is already there, so the separator goes between values
    // and not before the first. An empty value counts too, because its byte order mark lengthens
    // the body.
    if (body.size() > 1) body += std::string(2, '\0');
    // Utf16Text starts with an encoding byte of its own, which is dropped here; the byte order
    // mark behind it stays.
    body += Utf16Text(v).substr(1);
  }
  return body;
}

// The flags depend on the version, so a reader must not share one table: 0x40 in the second flag
// byte marks an encrypted frame in 2.3 but a group byte in 2.4. In the grouped 2.4 frame, 0x41
// announces the group byte 07 and then a length, written as 8 for the encoding byte and "Grouped".
// A reader that skipped neither would take 07 for the text encoding.
TEST_P(Id3v2ScanTest, EveryLayoutAndFrameFlagLosesNoFrame) {
  using fakes::CompressedFrame;
  using fakes::Id3v2Layout;
  // The size in a 2.3 extended header leaves out its own four bytes, so these 10 bytes say 6 and
  // the 14 below say 10. In 2.4 it counts the whole header, so 6 bytes say 6 and 12 say 12. Mixing
  // the two rules would start the frames four bytes off and lose the first one.
  const std::string ext23 = std::string("\0\0\0\x06", 4) + std::string(6, '\0');
  const std::string ext23_crc = std::string("\0\0\0\x0A\x80\0\0\0\0\0\xFF\xFF\xFF\xFF", 14);
  const std::string ext24 = std::string("\0\0\0\x06\x01\0", 6);
  const std::string ext24_crc = std::string("\0\0\0\x0C\x01\x20\x05\x0F\x7F\x7F\x7F\x7F", 12);
  const std::string y_umlaut = Utf16Text(u"\u00FFя");  // FF 00 in the bytes: unsynchronised
  // With the encoding byte that Latin1Text puts in front, this body is exactly as long as a frame
  // may be, and one more letter takes it over the limit. The limit is applied to the inflated size
  // of a compressed frame as well.
  const std::string big(ct::kMaxId3v2FrameBytes - 1, 'a');
  std::string zlib_damaged = CompressedFrame(4, "TIT2", Latin1Text("Zip")).body;
  // Byte 6 lies behind the four bytes of the data length and the two of the zlib header, so the
  // damage falls in the compressed data and shows only on inflating.
  zlib_damaged[6] ^= 0x55;
  // A frame whose 2.4 size is a plain integer with a top bit, as some taggers wrote it.
  const std::string plain_size =
      std::string("TIT2\0\0\x01\x80\0\0", 10) + Latin1Text(std::string(383, 'p'));
  // A 2.4 size normally carries seven bits to a byte. The plain 01 80 (384) betrays itself by its
  // top bit, but 01 2C could be either: 300 as a plain integer, 172 in sevens. Only 300 leads to
  // the TPE1 frame, or to the end of the tag in the case without padding, while 172 lands among
  // the letters. The reader therefore has to look at what follows a frame to choose.
  const FileCase kCases[] = {
      {"2.3, extended header",
       Id3v2File(Id3v2Tag(3, kThree, Id3v2Layout{.extended_header = ext23})), kThreeShown},
      {"2.3, extended header with a CRC, unsynchronised",
       Id3v2File(Id3v2Tag(
           3, {{"TIT2", y_umlaut}, {"TPE1", Latin1Text("Two")}},
           Id3v2Layout{.padding = 16, .unsynchronised = true, .extended_header = ext23_crc})),
       Titled("?я", "Two")},
      {"2.4, extended header, no padding",
       Id3v2File(Id3v2Tag(4, kThree, Id3v2Layout{.extended_header = ext24})), kThreeShown},
      {"2.4, extended header with a CRC, padding",
       Id3v2File(Id3v2Tag(4, kThree, Id3v2Layout{.padding = 100, .extended_header = ext24_crc})),
       kThreeShown},
      {"2.4, footer, no padding", Id3v2File(Id3v2Tag(4, kThree, Id3v2Layout{.footer = true})),
       kThreeShown},
      {"2.4, extended header and footer",
       Id3v2File(Id3v2Tag(4, kThree, Id3v2Layout{.extended_header = ext24, .footer = true})),
       kThreeShown},
      {"2.4, every frame unsynchronised, a footer",
       Id3v2File(Id3v2Tag(4, {{"TIT2", y_umlaut}, {"TPE1", y_umlaut}},
                          Id3v2Layout{.unsynchronised = true, .footer = true})),
       Titled("?я", "?я")},
      {"2.4, unsynchronised by the header's flag alone", Id3v2File([&] {
         std::string tag = Id3v2Tag(4, {{"TIT2", fakes::Unsynchronised(y_umlaut)}});
         // Byte 5 of the tag header holds its flags, and 0x80 says that the tag is unsynchronised.
         // The body was passed in already stuffed with the extra zeros, and the frame's own flag
         // stays clear, so the reader has to act on the header's flag alone.
         tag[5] = '\x80';
         return tag;
       }()),
       Titled("?я")},
      {"2.3, grouping and a compressed frame",
       Id3v2File(Id3v2Tag(3, {{"TIT2", "\x07" + Latin1Text("Grouped"), std::string("\0\x20", 2)},
                              CompressedFrame(3, "TPE1", Utf16Text(u"Сжатый"))})),
       Titled("Grouped", "Сжатый")},
      {"2.4, grouping, data length, compression, unsynchronisation",
       Id3v2File(Id3v2Tag(4,
                          {{"TIT2", "\x07" + fakes::Synchsafe(8) + Latin1Text("Grouped"),
                            std::string("\0\x41", 2)},
                           CompressedFrame(4, "TPE1", y_umlaut),
                           CompressedFrame(4, "TALB", Latin1Text(big))},
                          Id3v2Layout{.unsynchronised = true})),
       {true, "Grouped", "?я", big, "", "вне жанров", -1, -1}},
      {"encrypted frames are not read, the rest is",
       Id3v2File(Id3v2Tag(
           4, {{"TIT2", "\x03Secret", std::string("\0\x04", 2)}, {"TPE1", Latin1Text("Open")}})),
       Titled("", "Open")},
      {"2.3 encrypted",
       Id3v2File(Id3v2Tag(
           3, {{"TPE1", "\x03Secret", std::string("\0\x40", 2)}, {"TIT2", Latin1Text("Open")}})),
       Titled("Open")},
      {"a frame of 64 KiB + 1 is not read, nor one that inflates to it",
       Id3v2File(Id3v2Tag(4, {{"TIT2", Latin1Text(big + "b")},
                              CompressedFrame(4, "TPE1", Latin1Text(big + "b")),
                              {"TALB", Latin1Text("Kept")}})),
       {true, "", "Неизвестный", "Kept", "", "вне жанров", -1, -1}},
      {"a zip bomb is not read",
       Id3v2File(Id3v2Tag(
           4, {{"TIT2", fakes::Synchsafe(64 << 20) + fakes::ZipBomb(64), std::string("\0\x09", 2)},
               {"TPE1", Latin1Text("After")}})),
       Titled("", "After")},
      {"a damaged zlib stream is not read",
       Id3v2File(Id3v2Tag(
           4, {{"TIT2", zlib_damaged, std::string("\0\x09", 2)}, {"TPE1", Latin1Text("After")}})),
       Titled("", "After")},
      {"the first frame of a name is read",
       Id3v2File(Id3v2Tag(3, {{"TIT2", Latin1Text("First")}, {"TIT2", Latin1Text("Second")}})),
       Titled("First")},
      {"frames inside a chapter are the chapter's",
       Id3v2File(Id3v2Tag(
           4, {{"CHAP", std::string("c\0", 2) + std::string(16, '\0') + "TIT2" +
                            fakes::Synchsafe(8) + std::string(2, '\0') + Latin1Text("Chapter")},
               {"TPE1", Latin1Text("Artist")}})),
       Titled("", "Artist")},
      {"a 2.4 frame size written as a plain integer",
       Id3v2File("ID3\x04" + std::string(2, '\0') + fakes::Synchsafe(394) + plain_size),
       Titled(std::string(383, 'p'))},
      {"2.4, every frame size a plain integer, as an old tagger wrote them",
       Id3v2File("ID3\x04" + std::string(2, '\0') + fakes::Synchsafe(10 + 300 + 10 + 4 + 50) +
                 std::string("TIT2\0\0\x01\x2C\0\0", 10) + Latin1Text(std::string(299, 'q')) +
                 std::string("TPE1\0\0\0\x04\0\0", 10) + Latin1Text("Two") + std::string(50, '\0')),
       Titled(std::string(299, 'q'), "Two")},
      {"2.4, one frame with a plain size, no padding",
       Id3v2File("ID3\x04" + std::string(2, '\0') + fakes::Synchsafe(10 + 300) +
                 std::string("TIT2\0\0\x01\x2C\0\0", 10) + Latin1Text(std::string(299, 'q'))),
       Titled(std::string(299, 'q'))},
      {"a header that claims more than the file holds, whole frames",
       ("ID3\x03" + std::string(2, '\0') + fakes::Synchsafe(1 << 20) +
        Id3v2Tag(3, kThree).substr(10)),
       kThreeShown},
      {"2.2 with its compression flag",
       Id3v2File(std::string("ID3\x02\x00\x40", 6) +
                 Id3v2Tag(2, {{"TT2", Latin1Text("X")}}).substr(6)),
       kNoTag},
  };
  ExpectRecords(kCases);
}

// Each value is trimmed at its end before joining, and one that is then empty is left out together
// with its slash: "Song ", "", "  " and "" give "Song", while "A" and " B " give "A/ B". A year or
// a track has room for one number and takes the first value.
TEST_P(Id3v2ScanTest, SeveralValuesInAFrameAreJoinedWithASlash) {
  // The expected text of a frame cut to the allowed number of values: one "v" and then "/v" for
  // each of the others, so 1024 values make 2047 characters.
  std::string thousand;
  for (size_t i = 0; i < ct::kMaxId3v2Values; ++i) thousand += (i == 0 ? "v" : "/v");
  std::initializer_list<std::u16string_view> kino = {u"Кино", u"ДДТ", u"", u"Аквариум"};
  const FileCase kCases[] = {
      {"2.4, Latin-1", Id3v2File(Id3v2Tag(4, {{"TPE1", Latin1Text(std::string("Pink Floyd\0Nirvana", 18))}})),
       Titled("", "Pink Floyd/Nirvana")},
      {"2.3, the same with its own separator",
       Id3v2File(Id3v2Tag(3, {{"TPE1", Latin1Text("Pink Floyd/Nirvana")}})),
       Titled("", "Pink Floyd/Nirvana")},
      {"2.4, UTF-16, an empty value left out", Id3v2File(Id3v2Tag(4, {{"TIT2", Utf16Values(kino)}})),
       Titled("Кино/ДДТ/Аквариум")},
      {"2.4, UTF-8, ended by a zero byte, blank values",
       Id3v2File(Id3v2Tag(4, {{"TIT2", Utf8Text(std::string("Song \0\0  \0", 10))},
                              {"TALB", Utf8Text(std::string("A\0 B ", 5))}})),
       {true, "Song", "Неизвестный", "A/ B", "", "вне жанров", -1, -1}},
      {"every frame read: genre, year, track",
       Id3v2File(Id3v2Tag(4, {{"TCON", Latin1Text(std::string("17\0Pop\0(RX)", 11))},
                              {"TDRC", Latin1Text(std::string("2004\0" "2005", 9))},
                              {"TRCK", Latin1Text(std::string("3\0" "5", 3))}})),
       {true, "", "Неизвестный", "Безымянный", "", "Rock/Pop/Remix", 2004, 3}},
      {"at most a thousand and twenty-four values",
       Id3v2File(Id3v2Tag(4, {{"TPE1", fakes::ManyValues(3000, "v")}})), Titled("", thousand)},
      {"the same in UTF-16",
       Id3v2File(Id3v2Tag(4, {{"TPE1", [] {
                                 std::string body = "\x01";
                                 // Six bytes for each value: the byte order mark, "v" as two
                                 // bytes, and a zero code unit. All 3000 make 18001 bytes, well
                                 // under the 64 KiB of a frame, so it is the limit on values that
                                 // cuts the list.
                                 for (int i = 0; i < 3000; ++i) body += std::string("\xFF\xFEv\0\0\0", 6);
                                 return body;
                               }()}})),
       Titled("", thousand)},
  };
  ExpectRecords(kCases);
}

// Runs every TEST_P above twice, with 1 and with 4 as the thread count that GetParam returns. Scan
// tests added to the class are covered in both ways without more code.
INSTANTIATE_TEST_SUITE_P(Walks, Id3v2ScanTest, ::testing::Values(1, 4));

// The readers get UTF-8 texts as they stand in a frame, still holding the zero bytes between
// values. Literals with such a byte need the s suffix, since a plain one would end at the first
// zero.
TEST(Id3v2FieldsTest, GenresYearsAndTracks) {
  using namespace std::string_literals;
  // A number in parentheses is a reference, and one beyond the list adds nothing, so "(200)Foo" is
  // just "Foo". A bare number is a reference up to 255 and a name from 256 on. Names that repeat
  // are kept once: "17", "(17)" and "Rock" all stand for Rock and give a single "Rock". "(62)" is
  // one genre whose name contains a slash.
  const struct {
    std::string field;
    const char* want;
  } kGenres[] = {
      {"(17)", "Rock"},
      {"(17)Rock", "Rock"},
      {"(17)Foo", "Rock/Foo"},  // a name of the tagger's own refining the list's
      {"17", "Rock"},
      {"(0)", "Blues"},
      {"(147)", "Synthpop"},
      {"(148)", "вне жанров"},
      {"255", "вне жанров"},
      {"256", "256"},  // no number of the list: a name
      {"(256)", "вне жанров"},
      {"(RX)", "Remix"},
      {"(CR)", "Cover"},
      {"RX", "Remix"},
      {"CR", "Cover"},
      {"(RX)Remix", "Remix"},
      {"(17)(RX)", "Rock/Remix"},
      {"(17)(200)", "Rock"},
      {"(200)Foo", "Foo"},
      {"(62)", "Pop/Funk"},
      {"((Bracket)", "(Bracket)"},
      {"(Bracket)", "(Bracket)"},
      {"(17)((Live)", "Rock/(Live)"},
      {"(rx)", "(rx)"},
      {"Rock ", "Rock"},
      {"", "вне жанров"},
      {"  ", "вне жанров"},
      {"()", "()"},
      {"(17", "(17"},
      {"017", "Rock"},
      {"(0000017)", "Rock"},
      {"Rock\0Pop"s, "Rock/Pop"},
      {"17\0(17)\0Rock"s, "Rock"},
      {"\0\0"s, "вне жанров"},
      {"(200)\0Пост-панк\0(RX)"s, "Пост-панк/Remix"},
  };
  for (const auto& c : kGenres) {
    SCOPED_TRACE(c.field);
    std::string converted;
    // The result is in the code page and may rest on `converted`, so it is turned back into UTF-8
    // at once, while that buffer is still there.
    EXPECT_EQ(ct::TagTextToUtf8(ct::Id3v2Genre(c.field, ct::CodePage::kCp1251, converted),
                                ct::CodePage::kCp1251),
              c.want);
  }
  // Stricter than ct::TagYear: exactly four digits after any blanks, followed by the end, a blank,
  // a dash or a zero byte. "0000" is the year 0 and not -1. The literal with two years is split
  // because "\02005" would be read as the octal escape \020 and "05".
  const struct {
    std::string text;
    int32_t want;
  } kYears[] = {
      {"1999", 1999},
      {"2004-05-01", 2004},
      {"1999-05", 1999},
      {" 1999", 1999},
      {"1999 ", 1999},
      {"0000", 0},
      {"2004\0"
       "2005"s,
       2004},
      {"-2147483649", -1},
      {"+1999", -1},
      {"99", -1},
      {"199", -1},
      {"19999", -1},
      {"$7D0", -1},
      {"199x", -1},
      {"", -1},
      {"    ", -1},
  };
  for (const auto& c : kYears) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ct::Id3v2Year(c.text), c.want);
  }
  // The number before the slash counts, with blanks allowed around it. Zero means no track and
  // gives -1, as do signs, stray letters and the ten-digit number. The last literal is split so
  // that \0 and 12 do not merge into \012, a line feed.
  const struct {
    std::string text;
    int32_t want;
  } kTracks[] = {
      {"3/12", 3},
      {"3", 3},
      {" 4 / 9", 4},
      {"0", -1},
      {"0/5", -1},
      {"", -1},
      {"/12", -1},
      {"x", -1},
      {"3a", -1},
      {"-3", -1},
      {"1234567890", -1},
      {"255", 255},
      {"3\0"
       "12"s,
       3},
  };
  for (const auto& c : kTracks) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ct::Id3v2Track(c.text), c.want);
  }
}

// Tags made to cost a reader far more than their bytes: the parser is handed a few frames of at
// most 64 KiB each, and the frames read are those outside the hostile part.
TEST(Id3v2ParseTest, HostileTagsHandTheParserAFewSmallFrames) {
  // The four bytes in front declare the inflated length, 64 MiB, which still fits the 28 bits of a
  // synchsafe number. The few bytes behind them would grow to that size if they were inflated.
  const std::string bomb = fakes::Synchsafe(64u << 20) + fakes::ZipBomb(64);
  const struct {
    const char* name;
    std::string tag;
    std::string title, artist, genre;
  } kCases[] = {
      {"chapters nested 20 000 deep", fakes::NestedChapters(20000), "", "", ""},
      {"a compressed frame inflating to 64 MiB",
       Id3v2Tag(4, {{"TIT2", bomb, std::string("\0\x09", 2)}, {"TPE1", Latin1Text("After")}}), "",
       "After", ""},
      {"1.5 million frames in 16 MB", fakes::TinyFrames(1500000, "Last"), "Last", "", ""},
      {"a TCON of a million values in 4 MB",
       Id3v2Tag(4, {{"TIT2", Latin1Text("T")}, {"TCON", fakes::ManyValues(1000000, "Pop")}}), "T",
       "", ""},
      {"a TCON of 30 000 values in 60 KB", Id3v2Tag(4, {{"TCON", fakes::ManyValues(30000, "1")}}),
       "", "",
       [] {
         // The frame of 30 000 values is about 60 KB, under the frame limit, so it is handed over
         // but cut to the allowed number of values. The parser keeps the zero bytes between them,
         // since splitting and naming are left to ct::Id3v2Genre. The million values of the case
         // before make a frame over the limit, which is dropped whole.
         std::string values = "1";
         for (size_t i = 1; i < ct::kMaxId3v2Values; ++i)
           values += std::string(
               "\0"
               "1",
               2);
         return values;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string plain;
    ct::PlainId3v2Tag(c.tag, plain);
    // Room for the tag header and eight frames, each a ten-byte header and a body of the largest
    // size: 10 + 8 * 65546 = 524378 bytes. The bound is the same whether the tag holds four
    // megabytes or sixteen, so the parser's work does not grow with the input.
    EXPECT_LE(plain.size(), 10 + 8 * (10 + ct::kMaxId3v2FrameBytes));
    ct::Id3v2Frames frames;
    ct::ParseId3v2(fakes::TagLib(), c.tag, frames);
    EXPECT_EQ(frames.title, c.title);
    EXPECT_EQ(frames.artist, c.artist);
    EXPECT_EQ(frames.genre, c.genre);
  }
}

// The tag is unsynchronised and has no padding, so the cuts fall inside the header, the frame
// headers, the stuffed byte pairs and the texts, and the last frame ends on the last byte.
TEST(Id3v2ParseTest, EveryCutOfATagIsReadSafely) {
  const std::string tag = Id3v2Tag(3,
                                   {{"TIT2", Utf16Text(u"Группа крови")},
                                    {"COMM", fakes::Latin1Comment("rus", "Hello")},
                                    {"TPE1", Utf16Text(u"Кино")}},
                                   0, true);
  // One object serves all the cuts, so the check on a cut that finds nothing would also catch
  // texts left over from an earlier call.
  ct::Id3v2Frames frames;
  // Runs from the empty buffer to the whole tag inclusive. Only the whole one has fixed texts to
  // match; a shorter cut may give some of the frames or none.
  for (size_t n = 0; n <= tag.size(); ++n) {
    // Each cut is a buffer of its own, so that a read past its end is the sanitizers' to see.
    const std::string cut = tag.substr(0, n);
    const bool found = ct::ParseId3v2(fakes::TagLib(), cut, frames);
    if (n == tag.size()) {
      EXPECT_TRUE(found);
      EXPECT_EQ(frames.title, "Группа крови");
      EXPECT_EQ(frames.comment, "Hello");
      EXPECT_EQ(frames.artist, "Кино");
    }
    if (!found) {
      EXPECT_TRUE(frames.title.empty() && frames.artist.empty());
    }
  }
}

}  // namespace
