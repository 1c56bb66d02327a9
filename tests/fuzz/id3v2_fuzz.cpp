// The ID3v2 reader: the input is the start of a file. The walk over its frames, TagLib's parse of
// the frames it hands on and the record made from them, in every code page, and the same bytes
// scanned as a file: whatever the bytes, no crash, no read outside them, a few small frames for
// the parser, and a record that holds what the frames say.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/scan/scan_folder.h"
#include "CT/tags/id3v1.h"
#include "CT/tags/id3v2.h"
#include "CT/tags/id3v2_walk.h"
#include "CT/text.h"
#include "fakes/files.h"
#include "fakes/memory_file_system.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Expect;

bool HasZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// What a record made from `frames` must hold in `page`.
void CheckRecord(const ct::TagRecord& r, const ct::Id3v2Frames& frames, ct::CodePage page) {
  Expect(r.HasTag, "a tag with frames sets HasTag");
  Expect(!r.Artist.empty() && !r.Album.empty() && !r.Genre.empty(),
         "artist, album and genre are never empty");
  for (std::string_view t : {r.Title, r.Artist, r.Album, r.Comment, r.Genre}) {
    Expect(!HasZeroByte(t), "a frame's values are joined");
    Expect(t.empty() || t.back() != ' ', "texts lose their trailing blanks");
    // The program's own texts are Windows-1251 bytes in every page.
    const bool own = t == ct::kUnknownArtist || t == ct::kUnnamedAlbum || t == ct::kNoGenre;
    if (page == ct::CodePage::kUtf8 && !own) {
      Expect(ct::Utf8ToTagText(t, page) == t, "texts in UTF-8 are well-formed");
    }
  }
  Expect(r.Year == ct::Id3v2Year(frames.year), "the year is Id3v2Year's");
  Expect(r.Year == -1 || (r.Year >= 0 && r.Year <= 9999), "a year is four digits");
  Expect(r.Track == ct::Id3v2Track(frames.track), "the track is the number before \"/\"");
  Expect(r.Track == -1 || r.Track > 0, "a track is positive or -1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string plain;
  if (ct::PlainId3v2Tag(input, plain)) {
    Expect(plain.compare(0, 6, std::string("ID3\x04\0\0", 6)) == 0, "a plain 2.4 tag");
    Expect(plain.size() <= 10 + 8 * (10 + ct::kMaxId3v2FrameBytes), "a few small frames");
  } else {
    Expect(plain.empty(), "no frames read, nothing handed on");
  }
  ct::Id3v2Frames frames;
  const bool found = ct::ParseId3v2(fakes::TagLib(), input, frames);
  if (found) {
    Expect(size >= 10 && input.substr(0, 3) == "ID3", "a tag begins with its header");
  } else {
    Expect(frames.title.empty() && frames.artist.empty() && frames.genre.empty(),
           "no tag, no frames");
  }
  for (int p = 0; p < 5 && found; ++p) {
    const auto page = static_cast<ct::CodePage>(p);
    ct::TagCodePage = page;
    ct::TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 0;
    ct::AppendId3v2(list, "/m/a.mp3", frames);
    Expect(list.First->Next == list.Current && list.Current->Next == nullptr, "one record");
    CheckRecord(*list.First, frames, page);
  }

  // The input as the start of a file whose end holds no ID3v1 tag, scanned as the program does.
  // The zero bytes after the input may complete a frame it cut short, so the record is held
  // against the parse of the file's own bytes.
  const std::string file_bytes = std::string(input) + std::string(ct::kTagSize, '\0');
  const bool file_found = ct::ParseId3v2(fakes::TagLib(), file_bytes, frames);
  fakes::MemoryFileSystem files;
  files.Put("/m/a.mp3", file_bytes);
  ct::TagCodePage = ct::CodePage::kCp1251;
  ct::TagList list;
  ct::InitTagList(list);
  ct::ScanOptions options{1};
  options.read_id3v2 = true;
  options.id3v2 = &fakes::TagLib();
  ct::ScanFolder(files, "/m/", "*.mp3", list, options);
  Expect(list.First->Next != nullptr && list.First->Next->Next == nullptr, "a file, one record");
  const ct::TagRecord& r = *list.First;
  if (file_found && file_bytes.size() <= ct::kMaxId3v2Bytes) {
    CheckRecord(r, frames, ct::CodePage::kCp1251);
    if (!HasZeroByte(frames.title)) {
      Expect(r.Title ==
                 ct::Utf8ToTagText(frames.title, ct::CodePage::kCp1251).substr(0, r.Title.size()),
             "the scan reads the frames the parse reads");
    }
  } else if (!file_found) {
    Expect(!r.HasTag && r.Title == ct::kNoTag, "no tag gives \"нет тега\"");
  }
  return 0;
}
