// Saving and opening an index database of 100 000 tracks, each against the same number of bytes
// written or read as one buffered stream in the same run. The name-group lookups walk their
// lists, so the corpus is built at two group counts: few groups (the file work dominates) and a
// large collection's (the lookups dominate).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 100000;

struct Corpus {
  ct::TagList list;
  std::string base;
  uint64_t bytes = 0;  // the seven files' sizes added up
};

std::string& Folder() {
  static std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "mp3shelf-index-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

// A catalogue with `artists` artists of four albums each, 30 genres, titles and paths of usual
// lengths, a comment on every fourth track; saved once so the open has a database to read.
Corpus& CorpusFor(int artists) {
  static std::map<int, std::unique_ptr<Corpus>> corpora;
  auto& slot = corpora[artists];
  if (slot) return *slot;
  slot = std::make_unique<Corpus>();
  Corpus& c = *slot;
  ct::InitTagList(c.list);
  for (int i = 0; i < kTracks; ++i) {
    const int artist = i % artists;
    const int album = (i / artists) % 4;
    const std::string artist_name = "Artist number " + std::to_string(artist);
    const std::string album_name = "Album " + std::to_string(album) + " of " + artist_name;
    const std::string title = "Track title " + std::to_string(i);
    const std::string path = "/home/user/Music/" + artist_name + "/" + album_name + "/" +
                             std::to_string(i % 20) + " " + title + ".mp3";
    const std::string genre = "Genre " + std::to_string(artist % 30);
    ct::AppendFields(c.list, path, title, artist_name, album_name,
                     i % 4 == 0 ? "ripped from the original" : "", genre, i % 20, 1970 + i % 50);
  }
  c.base = Folder() + "/corpus" + std::to_string(artists);
  ct::SaveIndex(c.base, c.list);
  for (int f = 0; f < ct::kFieldCount; ++f) c.bytes += fs::file_size(ct::FieldFileName(c.base, f));
  c.bytes += fs::file_size(ct::IndexFileName(c.base));
  return c;
}

void SetBytes(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_SaveIndex(benchmark::State& state) {
  Corpus& c = CorpusFor(static_cast<int>(state.range(0)));
  const std::string base = Folder() + "/saved";
  for (auto _ : state) ct::SaveIndex(base, c.list);
  SetBytes(state, c.bytes);
}

// The same bytes through one buffered stream, a record's worth at a time, synced to the disk
// once at the end as the save syncs its files.
void BM_WriteSameBytesAsOneStream(benchmark::State& state) {
  Corpus& c = CorpusFor(static_cast<int>(state.range(0)));
  const std::string name = Folder() + "/stream";
  const std::string piece(c.bytes / kTracks, 'x');
  for (auto _ : state) {
    FILE* out = std::fopen(name.c_str(), "wb");
    for (int i = 0; i < kTracks; ++i) std::fwrite(piece.data(), 1, piece.size(), out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
  }
  SetBytes(state, c.bytes);
}

void BM_OpenIndex(benchmark::State& state) {
  Corpus& c = CorpusFor(static_cast<int>(state.range(0)));
  const std::string index_file = ct::IndexFileName(c.base);
  for (auto _ : state) {
    ct::TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 0;
    ct::OpenIndex(index_file, list);
    benchmark::DoNotOptimize(list.First);
  }
  SetBytes(state, c.bytes);
}

// The same bytes read through one buffered stream, in 64 KiB reads.
void BM_ReadSameBytesAsOneStream(benchmark::State& state) {
  Corpus& c = CorpusFor(static_cast<int>(state.range(0)));
  const std::string name = Folder() + "/stream-in";
  {
    std::ofstream out(name, std::ios::binary);
    const std::string block(1 << 16, 'x');
    for (uint64_t left = c.bytes; left > 0;) {
      const uint64_t n = std::min<uint64_t>(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    FILE* in = std::fopen(name.c_str(), "rb");
    size_t total = 0, n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) total += n;
    std::fclose(in);
    benchmark::DoNotOptimize(total);
  }
  SetBytes(state, c.bytes);
}

// For comparison: the same records appended with AppendFields from texts already in memory, which
// copies every text into the store (the open takes the files' bytes over instead).
void BM_AppendSameRecords(benchmark::State& state) {
  Corpus& c = CorpusFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ct::TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 0;
    for (const ct::TagRecord* r = c.list.First; r->Next != nullptr; r = r->Next) {
      ct::AppendFields(list, r->Path, r->Title, r->Artist, r->Album, r->Comment, r->Genre, r->Track,
                       r->Year);
    }
    benchmark::DoNotOptimize(list.First);
  }
  SetBytes(state, c.bytes);
}

// 25 artists (100 albums, 25 genres) and 2500 artists (10 000 albums, 30 genres).
BENCHMARK(BM_SaveIndex)->Arg(25)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytesAsOneStream)->Arg(25)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenIndex)->Arg(25)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSameBytesAsOneStream)->Arg(25)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendSameRecords)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
