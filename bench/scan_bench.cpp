// The folder scan over 100 000 tagged files, against a loop that makes the same system calls and
// nothing else; and the memory a record costs beyond its texts.
//
// The corpus (10 x 100 folders of 100 files of 256 bytes, the last 128 a tag) is built once under
// $MP3SHELF_BENCH_CORPUS, or /tmp/mp3shelf-scan-corpus, and reused. The cache is warmed first.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/scan/genre_names.h"
#include "CT/scan/id3v1.h"
#include "CT/scan/scan_folder.h"

namespace {

constexpr int kTop = 10, kFolders = 100, kFiles = 100;
constexpr int kTotal = kTop * kFolders * kFiles;
const char* const kMarker = ".corpus-complete-v1";

std::string CorpusRoot() {
  const char* env = std::getenv("MP3SHELF_BENCH_CORPUS");
  return env != nullptr && *env != '\0' ? env : "/tmp/mp3shelf-scan-corpus";
}

std::string TagBytes(int n) {
  char tag[128] = {};
  std::memcpy(tag, "TAG", 3);
  std::snprintf(tag + 3, 30, "Track title number %d", n);
  std::snprintf(tag + 33, 30, "Artist %d", n % 977);
  std::snprintf(tag + 63, 30, "Album %d", n % 8191);
  std::memcpy(tag + 93, "1999", 4);
  std::snprintf(tag + 97, 28, "comment");
  tag[126] = static_cast<char>(1 + n % 20);
  tag[127] = static_cast<char>(n % 150);
  return std::string(128, '\xFF') + std::string(tag, 128);
}

void BuildCorpus(const std::string& root) {
  if (std::filesystem::exists(root + "/" + kMarker)) return;
  std::fprintf(stderr, "building the corpus under %s ...\n", root.c_str());
  std::filesystem::remove_all(root);
  int n = 0;
  for (int t = 0; t < kTop; ++t) {
    for (int f = 0; f < kFolders; ++f) {
      const std::string dir = root + "/d" + std::to_string(t) + "/f" + std::to_string(f);
      std::filesystem::create_directories(dir);
      for (int i = 0; i < kFiles; ++i, ++n) {
        std::ofstream(dir + "/track " + std::to_string(i) + ".mp3", std::ios::binary)
            << TagBytes(n);
      }
    }
  }
  std::ofstream(root + "/" + kMarker) << "done\n";
}

bool EndsInMp3(const char* name, size_t len) {
  return len >= 4 && name[len - 4] == '.' && (name[len - 3] | 0x20) == 'm' &&
         (name[len - 2] | 0x20) == 'p' && name[len - 1] == '3';
}

// The same system calls as the scan, and nothing else: each folder opened and read to its end
// twice (the first time with an fstat for its identity), each matching file opened by its full
// path, fstat'ed, its last 128 bytes read with pread, closed. Returns the files read.
long LimitLoop(const std::string& root) {
  static char buffer[32 * 1024];
  std::vector<std::string> stack{root + "/"};
  long files = 0;
  unsigned char tag[128];
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    fstat(fd, &st);
    for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
        at += d->d_reclen;
        if (d->d_type == DT_DIR && d->d_name[0] != '.') stack.push_back(folder + d->d_name + "/");
      }
    }
    close(fd);
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = folder;
    for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
        at += d->d_reclen;
        if (d->d_type != DT_REG || !EndsInMp3(d->d_name, std::strlen(d->d_name))) continue;
        path.resize(folder.size());
        path += d->d_name;
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        fstat(file, &st);
        if (pread(file, tag, sizeof tag, st.st_size - 128) == 128) ++files;
        close(file);
      }
    }
    close(fd);
  }
  return files;
}

long Scan(const std::string& root) {
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = 0;
  ct::ScanFolder(root + "/", "*.mp3", ct::Catalog);
  return ct::RecordCounter;
}

// The best time of a run, per file: the figure least disturbed by the rest of the machine.
double best_limit = 1e9, best_scan = 1e9;

template <long (*Run)(const std::string&)>
void Measure(benchmark::State& state, double& best) {
  const std::string root = CorpusRoot();
  long files = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    files = Run(root);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (files != kTotal) state.SkipWithError("the corpus is not complete");
    best = std::min(best, seconds / static_cast<double>(files));
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * files);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Limit(benchmark::State& state) { Measure<LimitLoop>(state, best_limit); }
void BM_Scan(benchmark::State& state) { Measure<Scan>(state, best_scan); }
BENCHMARK(BM_Limit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Scan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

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
  const long records = Scan(root);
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
  std::printf("beyond its texts, by malloc's bytes in use: %.1f bytes a record\n",
              (static_cast<double>(heap_after - heap_before) - static_cast<double>(text_bytes)) / n);
  ct::Catalog = ct::TagList{};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = CorpusRoot();
  BuildCorpus(root);
  LimitLoop(root);  // warm the caches
  Scan(root);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (best_limit < 1e9 && best_scan < 1e9) {
    std::printf("\nlimit (same system calls only): %.0f files/s\n", 1.0 / best_limit);
    std::printf("scan:                           %.0f files/s = %.1f%% of the limit\n",
                1.0 / best_scan, 100.0 * best_limit / best_scan);
  }
  ReportMemory(root);
  return 0;
}
