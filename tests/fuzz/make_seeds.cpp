// Writes the seed corpus of every fuzz target into the folder given as the only argument, one
// folder per target, from the tests' fixtures: the format's worked example and other saved
// catalogues, their group files, the tags of the decoding tests, playlist records with line
// breaks and control bytes, and texts in both code pages.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/save_index.h"
#include "CT/text.h"
#include "fakes/id3v2_writer.h"
#include "fakes/memory_file_system.h"
#include "fuzz/fuzz_support.h"
#include "scan/temp_tree.h"

namespace {

namespace fs = std::filesystem;

struct Track {
  std::string path, title, artist, album, comment, genre;
  int32_t track, year;
};

class Seeds {
 public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}
  void Add(const std::string& target, const std::string& bytes) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    fuzz::WriteWhole((folder / ("seed-" + std::to_string(++count_))).string(), bytes);
  }

 private:
  fs::path root_;
  int count_ = 0;
};

// The seven files of `tracks` saved as a database, field files first.
std::vector<std::string> Saved(const std::vector<Track>& tracks) {
  ct::TagList list;
  ct::InitTagList(list);
  for (const Track& t : tracks) {
    ct::AppendFields(list, t.path, t.title, t.artist, t.album, t.comment, t.genre, t.track, t.year);
  }
  fakes::MemoryFileSystem memory;
  const std::string base = "/seeds/S";
  memory.MakeFolder("/seeds");
  ct::SaveIndex(memory, base, list);
  std::vector<std::string> files;
  for (int f = 0; f < ct::kFieldCount; ++f) files.push_back(memory.Get(ct::FieldFileName(base, f)));
  files.push_back(memory.Get(ct::IndexFileName(base)));
  return files;
}

std::string Cp(const char* utf8) { return ct::Utf8ToCp1251(utf8); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  Seeds seeds(argv[1]);
  using fakes::Id3v1;

  const std::vector<std::vector<Track>> catalogues = {
      // The format's worked example.
      {{"D:\\a.mp3", "One", "Abba", "Gold", "", "Pop", 1, 1992},
       {"D:\\b.mp3", "Two", "Abba", "Live", "rip", "Pop", -1, -1}},
      {},
      {{"/m/\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE/01.mp3", Cp("Группа крови"), Cp("Кино"),
        Cp("Группа крови"), "", Cp("Рок"), 1, 1988},
       {"/m/x.mp3", Cp("Ёлка"), "ABBA", "Gold", "", Cp("Поп"), 255, 0},
       {"/m/x.mp3", Cp("Ёлка"), "abba", "Gold", "", Cp("Поп"), 0, 2147483647}},
      {{"/m/a.mp3", "", "", "", "", "", -1, -1}, {"/m/b.mp3", "T", "A", "", "c", "Rock", 3, 7}},
  };
  for (const auto& tracks : catalogues) {
    const std::vector<std::string> files = Saved(tracks);
    seeds.Add("open_index", fuzz::JoinParts(files));
    if (!tracks.empty()) {
      // The same records over and over, read on the helper threads, then one cut short.
      std::vector<std::string> large = files;
      large.push_back("large" + files.back().substr(0, 59));
      seeds.Add("open_index", fuzz::JoinParts(large));
    }
    for (int f = 0; f < ct::kFieldCount; ++f) {
      if (ct::IsGroupField(f)) seeds.Add("field_tree", files[size_t(f)]);
    }
  }

  for (const std::string& tag : {
           Id3v1("Title", "Artist", "Album", "1999", "Comment", 7, 17),
           Id3v1("  T  ", "  Word  ", " Al ", " 199", " c "),
           Id3v1("   ", "  ", "      ", "$7D0", "  ", 0, 147),
           Id3v1(std::string("Word\0junk", 9), std::string("A\0B", 3), "", "0x1F", "", 0, 148),
           Id3v1("", "a", "b", "-12", std::string(29, 'c'), 'Z', 255),
           Id3v1(Cp("Кино"), "\x98\xFF", "", std::string(4, '\0')),
           Id3v1("Title", "Artist", "Album", "1999", "C", 7, 17, "TAx"),
       }) {
    seeds.Add("id3v1", tag);
    seeds.Add("id3v1", std::string(300, '\xFF') + tag);
  }
  seeds.Add("id3v1", std::string(127, 'T'));

  // The ID3v2 tags of the reader's tests: each version, each text encoding, the genre and track
  // forms, unsynchronisation, a cut frame.
  using fakes::Id3v2Tag;
  using fakes::Latin1Text;
  for (const std::string& tag : {
           Id3v2Tag(2, {{"TT2", Latin1Text("Song")},
                        {"TYE", Latin1Text("1992")},
                        {"TRK", Latin1Text("3/12")},
                        {"TCO", Latin1Text("(17)")},
                        {"COM", fakes::Latin1Comment("eng", "Note")}}),
           Id3v2Tag(3, {{"TIT2", fakes::Utf16Text(u"Группа крови")},
                        {"TCON", Latin1Text("(17)Rock")},
                        {"TYER", Latin1Text("1988")}}),
           Id3v2Tag(3, {{"TIT2", fakes::Utf16Text(u"Ёлка", true)}}, 0, true),
           Id3v2Tag(4, {{"TIT2", fakes::Utf16BeText(u"Песня")},
                        {"TDRC", Latin1Text("2004-05-01")},
                        {"TRCK", Latin1Text("07/10")}}),
           Id3v2Tag(4, {{"TIT2", fakes::Utf8Text("Beyoncé 中")}, {"TCON", fakes::Utf8Text("147")}},
                    32),
           Id3v2Tag(3, {{"TIT2", Latin1Text("Whole")}, {"TPE1", Latin1Text(std::string(50, 'a'))}})
               .substr(0, 40),
       }) {
    seeds.Add("id3v2", tag);
  }
  // Every layout and frame flag, and the hostile forms cut to the fuzzer's inputs of 64 KiB:
  // nested chapters, a zip bomb, many tiny frames, a TCON of many values.
  using fakes::Id3v2Layout;
  const std::vector<fakes::Id3v2Frame> three = {{"TIT2", fakes::Utf16Text(u"\u00FFя")},
                                                {"TPE1", Latin1Text(std::string("A\0B", 3))},
                                                {"TCON", Latin1Text("(17)(RX)((Live)")}};
  for (const std::string& tag : {
           Id3v2Tag(3, three,
                    Id3v2Layout{.padding = 8,
                    .unsynchronised = true,
                    .extended_header = std::string("\0\0\0\x06", 4) + std::string(6, '\0')}),
           Id3v2Tag(4, three,
                    Id3v2Layout{.unsynchronised = true,
                    .extended_header = std::string("\0\0\0\x06\x01\0", 6),
                    .footer = true}),
           Id3v2Tag(4, {{"TIT2", "\x07" + fakes::Synchsafe(5) + Latin1Text("Abcd"),
                         std::string("\0\x41", 2)},
                        fakes::CompressedFrame(4, "TPE1", Latin1Text("Zipped")),
                        {"TALB", "\x03Secret", std::string("\0\x04", 2)}}),
           Id3v2Tag(3, {fakes::CompressedFrame(3, "TIT2", Latin1Text("Zipped")),
                        {"TPE1", "\x01" + Latin1Text("G"), std::string("\0\x20", 2)}}),
           fakes::NestedChapters(2500),
           Id3v2Tag(4, {{"TIT2", fakes::Synchsafe(60u << 20) + fakes::ZipBomb(60),
                         std::string("\0\x09", 2)}}),
           fakes::TinyFrames(5900, "Last"),
           Id3v2Tag(4, {{"TCON", fakes::ManyValues(30000, "1")}}),
       }) {
    seeds.Add("id3v2", tag);
  }

  ct::IndexList entries;
  for (int32_t i : {0, 1, 2, 3, 1, -1, 7}) ct::IndexListAdd(entries, i);
  seeds.Add("playlist",
            fuzz::JoinParts({entries, "Abba", "SOS", "/m/a.mp3", "A\r\nhttp://evil/x.mp3",
                             "T\n#EXTINF:0,X", "/m/b.mp3", std::string("\x00\x01\t\x1f", 4),
                             "\x20\x7f\x98\xff", "/m/c\r.mp3", "", "", "/m/\xD0\xBA.mp3\x01"}));
  seeds.Add("playlist", fuzz::JoinParts({entries.substr(0, 3), "A", "T", "/m/a.mp3"}));

  seeds.Add("text", fuzz::JoinParts({"abc", "ABD", "abd"}));
  seeds.Add("text", fuzz::JoinParts({Cp("Кино"), Cp("КИНО"), "\x98\xFF\x80"}));
  seeds.Add("text", fuzz::JoinParts({"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xE2\x82\xAC\xC2\x98",
                                     "\xF0\x9F\x8E\xB5 \xC3("}));
  seeds.Add("text", fuzz::JoinParts({"a", "", "[_`{"}));

  // Queries of every kind over a few records: Russian in Windows-1251 and KOI8-R, Latin with
  // diacritics in UTF-8, the own texts.
  const std::string koi8 = ct::Utf8ToTagText("Ёлка", ct::CodePage::kKoi8r);
  seeds.Add(
      "search",
      fuzz::JoinParts({"kino -live год:1980-1990", std::string(1, '\0'), Cp("Группа крови"),
                       Cp("Кино"), "", "Rock", "", "/m/Кино/01.mp3", Cp("нет тега"), Cp("нет тега"),
                       Cp("нет тега"), Cp("нет тега"), Cp("нет тега"), "/m/x.mp3"}));
  seeds.Add("search", fuzz::JoinParts({"artist:\"ёлка\" path:/m/", "\x01", koi8, koi8, koi8, "Pop",
                                       "1999", "/m/a b/ c.mp3"}));
  seeds.Add("search", fuzz::JoinParts({"bjork rbyj \"x y\" foo:bar", "\x04", "Bj\xC3\xB6rk",
                                       "Jo\xCC\x81ga \xFF", "", "", "", "/m/joga.mp3"}));
  return 0;
}
