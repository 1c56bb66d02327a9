// The scan with "Читать ID3v2, если нет тега ID3v1" on, over 100 000 files that carry only an
// ID3v2 tag, against TagLib reading the same files alone (its MPEG file, no audio properties,
// the same seven fields); and the scan of the ID3v1 corpus with the setting on and off, which
// must cost the same; and in memory, on one thread, the parse of the same tags as the scan makes
// it (the walk over the frames, then TagLib on the plain tag it builds) against TagLib handed each
// whole tag. Best of MP3SHELF_BENCH_ROUNDS runs (5), warm caches;
// MP3SHELF_BENCH_TRACKS sets the number of files (100 000).

#include <mpegfile.h>
#include <tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/scan/scan_folder.h"
#include "CT/tags/id3v2.h"
#include "CT/text.h"
#include "corpus.h"
#include "fakes/id3v2_writer.h"
#include "platform/id3v2_tag.h"
#include "platform/posix_file_system.h"

namespace {

using bench::EnvNumber;

const long kTracks = EnvNumber("MP3SHELF_BENCH_TRACKS", 100000);
const long kRounds = EnvNumber("MP3SHELF_BENCH_ROUNDS", 5);

std::u16string Utf16(const std::string& cp1251) {
  const std::string utf8 = ct::Cp1251ToUtf8(cp1251);
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += c;
      ++i;
    } else if (c < 0xE0) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
      i += 2;
    } else {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) |
                                   (utf8[i + 2] & 0x3F));
      i += 3;
    }
  }
  return out;
}

// A text frame as a tagger writes it: Latin-1 when it can, else UTF-16 with a BOM.
std::string TextBody(const std::string& cp1251) {
  const bool ascii = std::all_of(cp1251.begin(), cp1251.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? fakes::Latin1Text(cp1251) : fakes::Utf16Text(Utf16(cp1251));
}

// The ID3v2.3 tag of the corpus's track `i`, with the padding taggers leave.
std::string Id3v2TagOf(const bench::CorpusShape& shape, int32_t i) {
  const bench::CorpusTrack t = bench::MakeTrack(shape, i);
  std::vector<fakes::Id3v2Frame> frames = {
      {"TIT2", TextBody(t.title)},
      {"TPE1", TextBody(t.artist)},
      {"TALB", TextBody(t.album)},
      {"TYER", fakes::Latin1Text(std::to_string(t.year))},
      {"TRCK", fakes::Latin1Text(std::to_string(t.track) + "/12")},
      {"TCON", fakes::Latin1Text("(" + std::to_string(t.genre) + ")")}};
  if (!t.comment.empty()) frames.push_back({"COMM", fakes::Latin1Comment("eng", t.comment)});
  return fakes::Id3v2Tag(3, frames, 256);
}

// The corpus of bench/corpus.h as files that start with an ID3v2.3 tag (with the padding
// taggers leave) and hold no ID3v1 tag.
bool WriteId3v2Corpus(const std::string& root, const bench::CorpusShape& shape) {
  namespace fs = std::filesystem;
  const std::string marker = root + "/.corpus-" + std::to_string(shape.tracks) + "-id3v2-v1";
  if (fs::exists(marker)) return true;
  std::fprintf(stderr, "writing the ID3v2 corpus of %d files under %s ...\n", shape.tracks,
               root.c_str());
  std::error_code ec;
  fs::remove_all(root, ec);
  const std::string audio(2048, '\xFF');
  for (int32_t i = 0; i < shape.tracks; ++i) {
    const bench::CorpusTrack t = bench::MakeTrack(shape, i);
    const fs::path path = fs::path(root) / t.path;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = Id3v2TagOf(shape, i) + audio;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::ofstream(marker) << "complete\n";
  return true;
}

double Best(const std::function<long()>& run, long& count) {
  double best = 1e9;
  for (long r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    count = run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

long Scan(const std::string& root, int threads, bool id3v2) {
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = 0;
  ct::ScanOptions options{threads};
  options.read_id3v2 = id3v2;
  options.id3v2 = &platform::TagLibParser();
  ct::ScanFolder(platform::LocalFileSystem(), root + "/", "*.mp3", ct::Catalog, options);
  long tagged = 0;
  for (const ct::TagRecord* r = ct::Catalog.First; r->Next != nullptr; r = r->Next) {
    tagged += r->HasTag ? 1 : 0;
  }
  ct::Catalog = ct::TagList{};
  return tagged;
}

// TagLib alone on one thread: every file of the tree opened as an MPEG file without its audio
// properties, and the fields the catalogue uses taken out.
long TagLibAlone(const std::string& root) {
  long tagged = 0;
  size_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".mp3") continue;
    TagLib::MPEG::File file(e.path().c_str(), false);
    const TagLib::Tag* tag = file.tag();
    if (tag == nullptr || tag->isEmpty()) continue;
    ++tagged;
    bytes += tag->title().to8Bit(true).size() + tag->artist().to8Bit(true).size() +
             tag->album().to8Bit(true).size() + tag->comment().to8Bit(true).size() +
             tag->genre().to8Bit(true).size() + tag->year() + tag->track();
  }
  if (bytes == 0) std::fprintf(stderr, "TagLib read nothing\n");
  return tagged;
}

// The tags parsed in memory on one thread, as the scan parses them or by TagLib whole.
long ParseAll(const std::vector<std::string>& tags, bool whole) {
  long tagged = 0;
  ct::Id3v2Frames frames;
  for (const std::string& tag : tags) {
    frames.Clear();
    tagged += (whole ? platform::TagLibParser().Parse(tag, frames)
                     : ct::ParseId3v2(platform::TagLibParser(), tag, frames))
                  ? 1
                  : 0;
  }
  return tagged;
}

}  // namespace

int main() {
  bench::CorpusShape shape;
  shape.tracks = static_cast<int32_t>(kTracks);
  const std::string v2_root = "/tmp/mp3shelf-id3v2-corpus-" + std::to_string(kTracks);
  const std::string v1_root = "/tmp/mp3shelf-corpus-" + std::to_string(kTracks);
  if (!WriteId3v2Corpus(v2_root, shape) || !bench::WriteFileCorpus(v1_root, shape)) {
    std::fprintf(stderr, "cannot write the corpora under /tmp\n");
    return 1;
  }
  std::vector<std::string> tags;
  for (int32_t i = 0; i < shape.tracks; ++i) tags.push_back(Id3v2TagOf(shape, i));
  struct Row {
    const char* name;
    std::function<long()> run;
  } rows[] = {
      {"ID3v2 files: TagLib alone, 1 thread", [&] { return TagLibAlone(v2_root); }},
      {"ID3v2 files: scan with ID3v2 on, 1 thread", [&] { return Scan(v2_root, 1, true); }},
      {"ID3v2 files: scan with ID3v2 on, auto", [&] { return Scan(v2_root, 0, true); }},
      {"ID3v2 tags in memory: TagLib on the whole tag", [&] { return ParseAll(tags, true); }},
      {"ID3v2 tags in memory: walk, then TagLib", [&] { return ParseAll(tags, false); }},
      {"ID3v1 files: scan with ID3v2 off, 1 thread", [&] { return Scan(v1_root, 1, false); }},
      {"ID3v1 files: scan with ID3v2 on, 1 thread", [&] { return Scan(v1_root, 1, true); }},
      {"ID3v1 files: scan with ID3v2 off, auto", [&] { return Scan(v1_root, 0, false); }},
      {"ID3v1 files: scan with ID3v2 on, auto", [&] { return Scan(v1_root, 0, true); }},
  };
  std::vector<double> seconds;
  for (const Row& row : rows) {
    long tagged = 0;
    seconds.push_back(Best(row.run, tagged));
    std::printf("%-46s %8.3f s  %ld tagged\n", row.name, seconds.back(), tagged);
    if (tagged != kTracks) std::fprintf(stderr, "  expected %ld tagged files\n", kTracks);
  }
  std::printf("scan (1 thread) / TagLib alone: %.2f x its time\n", seconds[1] / seconds[0]);
  std::printf("scan (auto) / TagLib alone: %.2f x its time\n", seconds[2] / seconds[0]);
  std::printf("in memory, walk then TagLib / TagLib whole: %.2f x its time\n",
              seconds[4] / seconds[3]);
  std::printf("ID3v1 files, on / off: %.2f (1 thread), %.2f (auto)\n", seconds[6] / seconds[5],
              seconds[8] / seconds[7]);
  return 0;
}
