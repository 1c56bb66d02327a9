// The folder scan against the minimal loop that does what any scan must: each folder listed once,
// each file opened relative to its folder, its size taken, its last 128 bytes read with pread,
// closed. The loop runs on one thread and, as the limit of parallel reading, on many (a shared
// queue of folders). The scan runs as the program runs it (threads chosen for the folder and the
// machine), as the plain walk (1 thread) and with 64 threads; and the memory a record costs
// beyond its texts is reported last.
//
// The corpus is bench/corpus.h's, MP3SHELF_BENCH_TRACKS files (100 000 unless set) written once
// under $MP3SHELF_BENCH_CORPUS (default /tmp/mp3shelf-corpus-TRACKS, or with
// MP3SHELF_BENCH_LAYOUT=3 the three-level layout under /tmp/mp3shelf-corpus3-TRACKS) and reused;
// the cache is warmed first. MP3SHELF_BENCH_ROUNDS (default 5) runs of each; the best counts. Point
// MP3SHELF_BENCH_COLD=1 drops the caches before each run instead. Point
// MP3SHELF_BENCH_CORPUS at a mount of bench/fuse_delay to measure a slow share
// (bench/scan_share.sh does it all).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/scan/scan_folder.h"
#include "CT/tags/genre_names.h"
#include "CT/tags/id3v1.h"
#include "corpus.h"
#include "minimal_loop.h"
#include "platform/posix_file_system.h"

namespace {

using bench::EnvNumber;
using bench::MinimalLoop;
using bench::ThreadedLoop;

const long kTracks = EnvNumber("MP3SHELF_BENCH_TRACKS", 100000);
const long kRounds = EnvNumber("MP3SHELF_BENCH_ROUNDS", 5);
// With MP3SHELF_BENCH_COLD=1 the OS's caches are dropped before every run (root only).
const bool kCold = EnvNumber("MP3SHELF_BENCH_COLD", 0) != 0;

bool DropCaches() {
  sync();
  const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && write(fd, "3\n", 2) == 2;
  if (fd >= 0) close(fd);
  return ok;
}

bench::CorpusShape Shape() {
  bench::CorpusShape shape;
  shape.tracks = static_cast<int32_t>(kTracks);
  shape.layout = bench::EnvLayout();
  return shape;
}

std::string CorpusRoot() {
  const char* env = std::getenv("MP3SHELF_BENCH_CORPUS");
  return env != nullptr && *env != '\0' ? env : bench::DefaultCorpusRoot(Shape());
}

long Scan(const std::string& root, int threads) {
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = 0;
  ct::ScanFolder(platform::LocalFileSystem(), root + "/", "*.mp3", ct::Catalog,
                 ct::ScanOptions{threads});
  return ct::RecordCounter;
}

std::map<std::string, double> best;  // seconds of the best run, by benchmark name
std::vector<std::string> order;

void Measure(benchmark::State& state, const std::string& name, long (*run)(const std::string&, int),
             int threads) {
  const std::string root = CorpusRoot();
  long files = 0;
  if (best.emplace(name, 1e9).second) order.push_back(name);
  for (auto _ : state) {
    if (kCold) {
      state.PauseTiming();
      if (!DropCaches()) state.SkipWithError("cannot drop the caches");
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    files = run(root, threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (files != kTracks) state.SkipWithError("the corpus is not complete");
    best[name] = std::min(best[name], seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

long RunLoop(const std::string& root, int threads) {
  return threads == 1 ? MinimalLoop(root) : ThreadedLoop(root, threads);
}

void Register(const std::string& name, long (*run)(const std::string&, int), int threads) {
  benchmark::RegisterBenchmark(
      name.c_str(),
      [name, run, threads](benchmark::State& state) { Measure(state, name, run, threads); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kRounds);
}

bool IsProgramConstant(std::string_view text) {
  for (std::string_view c : {ct::kUnknownArtist, ct::kUnnamedAlbum, ct::kNoGenre, ct::kNoTag}) {
    if (text.data() == c.data()) return true;
  }
  for (std::string_view g : ct::GenreNames) {
    if (text.data() == g.data()) return true;
  }
  return false;
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Memory per record beyond its texts, two ways: the store's own account of what it took from
// the heap, and malloc's bytes in use before and after a scan. Texts that live in the store
// are subtracted; texts that are the program's constants cost a record nothing.
void ReportMemory(const std::string& root) {
  ct::Catalog = ct::TagList{};
  const size_t heap_before = HeapInUse();
  const long records = Scan(root, 1);
  const size_t heap_after = HeapInUse();
  size_t text_bytes = 0;
  for (const ct::TagRecord* r = ct::Catalog.First; r->Next != nullptr; r = r->Next) {
    for (std::string_view t : {r->Path, r->Title, r->Artist, r->Album, r->Comment, r->Genre}) {
      if (!IsProgramConstant(t)) text_bytes += t.size();
    }
  }
  const double n = static_cast<double>(records);
  const size_t store_bytes = ct::Catalog.Store->allocated_bytes();
  std::printf("records: %ld, sizeof(TagRecord): %zu bytes, texts kept: %.1f bytes a record\n",
              records, sizeof(ct::TagRecord), static_cast<double>(text_bytes) / n);
  std::printf("beyond its texts, by the store's account: %.1f bytes a record\n",
              static_cast<double>(store_bytes - text_bytes) / n);
  std::printf(
      "beyond its texts, by malloc's bytes in use: %.1f bytes a record\n",
      (static_cast<double>(heap_after - heap_before) - static_cast<double>(text_bytes)) / n);
  ct::Catalog = ct::TagList{};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = CorpusRoot();
  if (!bench::WriteFileCorpus(root, Shape())) {
    std::fprintf(stderr, "cannot write the corpus under %s\n", root.c_str());
    return 1;
  }
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  Register("loop/threads:1", RunLoop, 1);
  Register("loop/threads:" + std::to_string(cpus), RunLoop, cpus);
  Register("loop/threads:64", RunLoop, 64);
  Register("scan/auto", Scan, 0);
  Register("scan/threads:1", Scan, 1);
  Register("scan/threads:64", Scan, 64);
  // Further thread counts to compare, e.g. MP3SHELF_BENCH_THREADS=2,8,32.
  if (const char* more = std::getenv("MP3SHELF_BENCH_THREADS")) {
    for (const char* at = more; *at != '\0';) {
      const int n = std::atoi(at);
      if (n > 0) Register("scan/threads:" + std::to_string(n), Scan, n);
      at = std::strchr(at, ',');
      if (at == nullptr) break;
      ++at;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (!kCold) ThreadedLoop(root, 64);  // warm the caches, quickly also on a slow share
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Each run against the minimal loop on one thread and on 64, where those ran.
  std::printf("\n%-20s %10s %12s %11s %12s\n", "best of each", "seconds", "files/s", "vs loop/1",
              "vs loop/64");
  for (const std::string& name : order) {
    const double s = best[name];
    if (s >= 1e9) continue;
    std::printf("%-20s %10.3f %12.0f", name.c_str(), s, static_cast<double>(kTracks) / s);
    for (const char* reference : {"loop/threads:1", "loop/threads:64"}) {
      const auto r = best.find(reference);
      if (r != best.end() && r->second < 1e9) {
        std::printf(" %10.2fx", r->second / s);
      } else {
        std::printf(" %11s", "-");
      }
    }
    std::printf("\n");
  }
  if (EnvNumber("MP3SHELF_BENCH_MEMORY", 1) != 0) ReportMemory(root);
  return 0;
}
