// Saving and opening an index database, each side by side in one run with what the same data
// costs otherwise: the same number of bytes written as one buffered stream and synced, or read
// as one stream; and SQLite storing the same records in one transaction and loading them back.
// Four corpora: 100 000 and 1 000 000 tracks, with few names (25 artists, 100 albums; the file
// work dominates) and with many (10 000 artists, 20 000 albums; the name groups dominate).
//
//   build/release/bench/index_bench --benchmark_filter=100k   (or 1M, few, many, Save, ...)
//
// The corpus's files go to a fresh folder below $TMPDIR (else /tmp), so that folder's disk is the
// one measured; every read is from the page cache, as a second open would be.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CT/browse/album_split.h"
#include "CT/browse/check_chain.h"
#include "CT/browse/genre_tree.h"
#include "CT/catalog/node_tree.h"
#include "CT/catalog/tag_list.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"
#include "corpus.h"
#include "platform/posix_file_system.h"

#ifdef MP3SHELF_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string& Folder() {
  static std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "mp3shelf-index-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

struct CorpusKey {
  int32_t tracks;
  bool many_names;
  bool operator==(const CorpusKey&) const = default;
};

bench::CorpusShape ShapeOf(CorpusKey key) {
  bench::CorpusShape shape;
  shape.tracks = key.tracks;
  shape.artists = key.many_names ? 10000 : 25;
  shape.albums = key.many_names ? 20000 : 100;
  return shape;
}

// One corpus in memory and saved once, so that the opens have a database to read. Only one is
// kept at a time: a million tracks take about 300 MB in memory and 230 MB on disk.
struct Corpus {
  CorpusKey key{};
  ct::TagList list;
  std::string base;
  uint64_t bytes = 0;  // the seven files' sizes added up
  std::string sqlite_file;
  bool sqlite_stored = false;

  ~Corpus() {
    ct::DisposeTagList(list);
    std::error_code ec;
    for (int f = 0; f < ct::kFieldCount; ++f) fs::remove(ct::FieldFileName(base, f), ec);
    fs::remove(ct::IndexFileName(base), ec);
    fs::remove(sqlite_file, ec);
  }
};

Corpus& CorpusFor(CorpusKey key) {
  static std::unique_ptr<Corpus> current;
  if (current && current->key == key) return *current;
  current.reset();
  current = std::make_unique<Corpus>();
  Corpus& c = *current;
  c.key = key;
  ct::RecordCounter = 0;
  bench::FillCatalog(c.list, ShapeOf(key));
  c.base = Folder() + "/corpus";
  c.sqlite_file = Folder() + "/corpus.sqlite";
  ct::SaveIndex(platform::LocalFileSystem(), c.base, c.list);
  for (int f = 0; f < ct::kFieldCount; ++f) c.bytes += fs::file_size(ct::FieldFileName(c.base, f));
  c.bytes += fs::file_size(ct::IndexFileName(c.base));
  return c;
}

void Report(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["MB"] = static_cast<double>(c.bytes) / 1e6;
}

void Save(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  const std::string base = Folder() + "/saved";
  for (auto _ : state) ct::SaveIndex(platform::LocalFileSystem(), base, c.list);
  Report(state, c);
}

// The same number of bytes through one buffered stream, a record's share at a time, synced to
// the disk once at the end as the save syncs its files.
void WriteOneStream(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  const std::string name = Folder() + "/stream-out";
  const std::string piece(c.bytes / static_cast<uint64_t>(key.tracks), 'x');
  for (auto _ : state) {
    FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) std::abort();
    for (int32_t i = 0; i < key.tracks; ++i) std::fwrite(piece.data(), 1, piece.size(), out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
  }
  Report(state, c);
}

void Open(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  const std::string index_file = ct::IndexFileName(c.base);
  for (auto _ : state) {
    ct::TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 0;
    ct::OpenIndex(platform::LocalFileSystem(), index_file, list);
    benchmark::DoNotOptimize(list.First);
  }
  Report(state, c);
}

// "Открыть" without its dialog: the open, then both browse trees built from the catalogue.
void OpenWithTrees(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  const std::string index_file = ct::IndexFileName(c.base);
  size_t nodes = 0;
  for (auto _ : state) {
    ct::TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 0;
    ct::OpenIndex(platform::LocalFileSystem(), index_file, list);
    ct::CheckChain chain;
    ct::NodeTree tree(ct::ByteOrder());
    ct::BuildGenreTree(list, chain, tree);
    ct::BuildAlbumSplit(list, chain, tree);
    nodes = tree.node_count();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  Report(state, c);
}

// The same number of bytes read as one stream, in 64 KiB reads into one buffer.
void ReadOneStream(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  const std::string name = Folder() + "/stream-in";
  {
    FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) std::abort();
    const std::string block(1 << 16, 'x');
    for (uint64_t left = c.bytes; left > 0;) {
      const uint64_t n = std::min<uint64_t>(left, block.size());
      std::fwrite(block.data(), 1, n, out);
      left -= n;
    }
    std::fclose(out);
  }
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) std::abort();
    size_t total = 0, n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) total += n;
    std::fclose(in);
    benchmark::DoNotOptimize(total);
  }
  std::error_code ec;
  fs::remove(name, ec);
  Report(state, c);
}

#ifdef MP3SHELF_BENCH_SQLITE

void Check(int rc, sqlite3* db, int want = SQLITE_OK) {
  if (rc == want) return;
  std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  std::abort();
}

void Exec(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

// A new database file holding the catalogue's records in one table, written in one transaction
// with a prepared insert, in the default rollback journal and synchronous=FULL: committed to the
// disk when it returns, as a save is.
void SqliteWrite(const Corpus& c) {
  std::error_code ec;
  fs::remove(c.sqlite_file, ec);
  sqlite3* db = nullptr;
  Check(sqlite3_open(c.sqlite_file.c_str(), &db), db);
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db,
       "CREATE TABLE tracks(path TEXT, title TEXT, artist TEXT, album TEXT, comment TEXT, "
       "genre TEXT, year INTEGER, track INTEGER)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO tracks VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr),
        db);
  for (const ct::TagRecord* r = c.list.First; r->Next != nullptr; r = r->Next) {
    const std::string_view texts[] = {r->Path, r->Title, r->Artist, r->Album, r->Comment, r->Genre};
    for (int f = 0; f < 6; ++f) {
      sqlite3_bind_text(insert, f + 1, texts[f].data(), static_cast<int>(texts[f].size()),
                        SQLITE_STATIC);
    }
    sqlite3_bind_int(insert, 7, r->Year);
    sqlite3_bind_int(insert, 8, r->Track);
    Check(sqlite3_step(insert), db, SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  Check(sqlite3_close(db), db);
}

void SqliteStore(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  for (auto _ : state) SqliteWrite(c);
  c.sqlite_stored = true;
  Report(state, c);
}

// Every record read back in rowid order into a new catalogue, as an open built on SQLite would:
// a row's texts live only until the next step, so AppendFields copies them into the store.
void SqliteLoad(benchmark::State& state, CorpusKey key) {
  Corpus& c = CorpusFor(key);
  if (!c.sqlite_stored) {
    SqliteWrite(c);
    c.sqlite_stored = true;
  }
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(c.sqlite_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "SELECT path, title, artist, album, comment, genre, year, track "
                             "FROM tracks",
                             -1, &select, nullptr),
          db);
    ct::TagList list;
    ct::InitTagList(list);
    ct::RecordCounter = 0;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      std::string_view texts[6];
      for (int f = 0; f < 6; ++f) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, f));
        texts[f] = {text == nullptr ? "" : text,
                    static_cast<size_t>(sqlite3_column_bytes(select, f))};
      }
      ct::AppendFields(list, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                       sqlite3_column_int(select, 7), sqlite3_column_int(select, 6));
    }
    Check(rc, db, SQLITE_DONE);
    sqlite3_finalize(select);
    Check(sqlite3_close(db), db);
    benchmark::DoNotOptimize(list.First);
  }
  Report(state, c);
}

#endif  // MP3SHELF_BENCH_SQLITE

// Registered corpus by corpus, so each corpus is built once and dropped before the next.
void RegisterAll() {
  using Fn = void (*)(benchmark::State&, CorpusKey);
  struct Case {
    const char* name;
    Fn fn;
  };
  const Case cases[] = {
      {"Save", Save},
      {"WriteOneStream", WriteOneStream},
#ifdef MP3SHELF_BENCH_SQLITE
      {"SqliteStore", SqliteStore},
#endif
      {"Open", Open},
      {"ReadOneStream", ReadOneStream},
#ifdef MP3SHELF_BENCH_SQLITE
      {"SqliteLoad", SqliteLoad},
#endif
      {"OpenWithTrees", OpenWithTrees},
  };
  for (const int32_t tracks : {100000, 1000000}) {
    for (const bool many : {false, true}) {
      const CorpusKey key{tracks, many};
      const std::string suffix =
          std::string(tracks == 100000 ? "/100k" : "/1M") + (many ? "/many" : "/few");
      for (const Case& c : cases) {
        benchmark::RegisterBenchmark((c.name + suffix).c_str(), c.fn, key)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
