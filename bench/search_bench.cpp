// The search as the field uses it, over the benchmark corpus: every query typed a character at
// a time, each keystroke searched from the result of the one before, as the window does. Timed
// from the keystroke's text to the result's records, at 100 000 and 1 000 000 tracks, on every
// CPU; and beside it, in the same run and on the same keystrokes, two other ways to search:
//   - the plain loop: every record, every field folded for case and searched for every word;
//   - SQLite's FTS5 with the trigram tokenizer over the same folded texts the index holds
//     (MATCH for words of three letters or more, LIKE for the shorter ones).
// Also the index's build time and its memory.
//
//   search_bench                  both sizes (MP3SHELF_BENCH_TRACKS=N: that size alone)
//   search_bench --rss N [index]  N tracks in memory, with the index when asked; then exits:
//                                 run under /usr/bin/time -v for the peak
//   MP3SHELF_BENCH_THREADS=N      N threads in all (default: one per CPU)
//   MP3SHELF_BENCH_RUSSIAN=1      the titles in Russian ("Песня номер N"), to time the build of
//                                 a catalogue whose every title is transliterated
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/search/fold.h"
#include "CT/search/search_index.h"
#include "CT/text.h"
#include "corpus.h"
#include "search_anchors.h"

namespace {

using bench::Clock;
using bench::Figures;
using bench::Fts;
using bench::kClasses;
using bench::Keystrokes;
using bench::MakeCatalog;
using bench::Ms;
using bench::PlainLoop;
using bench::QueryClass;

// Threads that wait for pieces to run, as the window's pool does; the caller runs pieces too.
class WaitingThreads : public ct::SearchThreads {
 public:
  explicit WaitingThreads(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~WaitingThreads() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void RunPieces(size_t count, const std::function<void(size_t)>& piece) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      piece_ = &piece;
      count_ = count;
      next_ = 0;
      ++job_;
    }
    wake_.notify_all();
    Claim(piece, count);
    std::unique_lock<std::mutex> hold(mutex_);
    // Done once no thread is still in this job's pieces.
    done_.wait(hold, [&] { return next_ >= count_ && busy_ == 0; });
    piece_ = nullptr;
  }
  size_t threads() const { return threads_.size() + 1; }

 private:
  void Claim(const std::function<void(size_t)>& piece, size_t count) {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (next_ >= count) return;
        i = next_++;
      }
      piece(i);
    }
  }
  void Work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [&] { return quit_ || (job_ != seen && piece_ != nullptr); });
      if (quit_) return;
      seen = job_;
      const std::function<void(size_t)>& piece = *piece_;
      const size_t count = count_;
      ++busy_;
      hold.unlock();
      Claim(piece, count);
      hold.lock();
      --busy_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* piece_ = nullptr;  // guarded by mutex_
  size_t count_ = 0, next_ = 0;                         // guarded by mutex_
  uint64_t job_ = 0;                                    // guarded by mutex_
  int busy_ = 0;                                        // guarded by mutex_
  bool quit_ = false;                                   // guarded by mutex_
  std::vector<std::thread> threads_;
};

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void RunSize(int32_t tracks, WaitingThreads& threads) {
  std::printf("\n=== %d tracks, %zu threads ===\n", tracks, threads.threads());
  malloc_trim(0);
  MakeCatalog(tracks);
  // The build, five times: its median and range.
  std::unique_ptr<ct::SearchIndex> index;
  Figures build;
  for (int round = 0; round < 5; ++round) {
    index.reset();
    const Clock::time_point start = Clock::now();
    index = ct::SearchIndex::Build(ct::Catalog, threads);
    build.Add(Ms(Clock::now() - start));
  }
  {
    ct::InPlaceSearchThreads one;
    const Clock::time_point start = Clock::now();
    const auto single = ct::SearchIndex::Build(ct::Catalog, one);
    std::printf(
        "index build: median %.1f ms (worst %.1f) on %zu threads, %.1f ms on one; "
        "%.1f bytes a track\n",
        build.Median(), build.Worst(), threads.threads(), Ms(Clock::now() - start),
        static_cast<double>(index->memory_bytes()) / tracks);
  }
  std::fflush(stdout);
  const Clock::time_point fts_start = Clock::now();
  Fts fts;
  std::printf("FTS5 table built in %.0f ms\n", Ms(Clock::now() - fts_start));
  std::printf("%-26s %8s %8s %8s | %8s %8s %6s | %8s %8s %6s | %9s\n", "keystrokes of", "median",
              "worst", "scratch", "loop", "worst", "ratio", "FTS5", "worst", "ratio", "matches");
  for (const QueryClass& c : kClasses) {
    Figures ours, scratch, loop, sql;
    size_t last_matches = 0;
    for (const std::string& query : c.queries) {
      ct::SearchResult previous;
      for (const std::string& typed : Keystrokes(query)) {
        const Clock::time_point start = Clock::now();
        ct::SearchResult result = index->Search(ct::ParseQuery(typed), threads, nullptr, &previous);
        ours.Add(Ms(Clock::now() - start));
        const Clock::time_point from_scratch = Clock::now();
        const ct::SearchResult again = index->Search(ct::ParseQuery(typed), threads);
        scratch.Add(Ms(Clock::now() - from_scratch));
        Clock::time_point t = Clock::now();
        const std::vector<uint32_t> by_loop = PlainLoop(typed);
        loop.Add(Ms(Clock::now() - t));
        t = Clock::now();
        const std::vector<uint32_t> by_fts = fts.Search(typed);
        sql.Add(Ms(Clock::now() - t));
        const auto same = [&](const auto& positions) {
          return std::equal(positions.begin(), positions.end(), result.positions.begin(),
                            result.positions.end());
        };
        if (!same(again.positions) || !same(by_fts)) {
          std::printf("  [%s: %zu found, %zu from scratch, FTS5 %zu, loop %zu]\n", typed.c_str(),
                      result.positions.size(), again.positions.size(), by_fts.size(),
                      by_loop.size());
        }
        last_matches = result.positions.size();
        previous = std::move(result);
      }
    }
    std::printf("%-26s %8.2f %8.2f %8.2f | %8.1f %8.1f %5.0fx | %8.1f %8.1f %5.0fx | %9zu\n",
                c.name, ours.Median(), ours.Worst(), scratch.Median(), loop.Median(), loop.Worst(),
                loop.Median() / ours.Median(), sql.Median(), sql.Worst(),
                sql.Median() / ours.Median(), last_matches);
    std::fflush(stdout);
  }
  index.reset();
  ct::DisposeTagList(ct::Catalog);
}

int ReportMemory(int32_t tracks, bool with_index) {
  MakeCatalog(tracks);
  ct::InPlaceSearchThreads one;
  WaitingThreads threads(std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::unique_ptr<ct::SearchIndex> index;
  if (with_index) index = ct::SearchIndex::Build(ct::Catalog, threads);
  std::printf(
      "tracks %d, index %s: catalogue store %.1f MB, index %.1f MB (%.1f bytes a track), "
      "peak RSS %.1f MB\n",
      tracks, with_index ? "built" : "not built", ct::Catalog.Store->allocated_bytes() / 1e6,
      index ? index->memory_bytes() / 1e6 : 0.0,
      index ? static_cast<double>(index->memory_bytes()) / tracks : 0.0, PeakKilobytes() / 1e3);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--rss") == 0) {
    return ReportMemory(std::atoi(argv[2]), argc >= 4 && std::strcmp(argv[3], "index") == 0);
  }
  WaitingThreads threads(static_cast<unsigned>(
      std::max<long>(
          1, bench::EnvNumber("MP3SHELF_BENCH_THREADS", std::thread::hardware_concurrency())) -
      1));
  const long only = bench::EnvNumber("MP3SHELF_BENCH_TRACKS", 0);
  for (const int32_t tracks : {100000, 1000000}) {
    if (only == 0 || only == tracks) RunSize(tracks, threads);
  }
  if (only != 0 && only != 100000 && only != 1000000) {
    RunSize(static_cast<int32_t>(only), threads);
  }
  return 0;
}
