// What the search benchmarks set the search beside, on the same corpus and the same keystrokes:
// the plain loop (every record, every field folded for case and searched for every word, one
// thread) and SQLite's FTS5 with the trigram tokenizer over the same folded texts the index
// holds; and the queries, typed a character at a time, with the figures kept of each keystroke.
// Both read ct::Catalog.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/search/fold.h"
#include "CT/text.h"
#include "corpus.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The corpus, or with MP3SHELF_BENCH_RUSSIAN its titles in Russian.
inline void MakeCatalog(int32_t tracks) {
  CorpusShape shape;
  shape.tracks = tracks;
  ct::RecordCounter = 0;
  if (EnvNumber("MP3SHELF_BENCH_RUSSIAN", 0) == 0) {
    FillCatalog(ct::Catalog, shape);
    return;
  }
  const std::string song = ct::Utf8ToCp1251("Песня номер ");
  ct::InitTagList(ct::Catalog);
  for (int32_t i = 0; i < tracks; ++i) {
    const CorpusTrack t = MakeTrack(shape, i);
    const std::string title = song + std::to_string(i);
    ct::AppendFields(ct::Catalog, "/music/" + t.path, title, t.artist, t.album, t.comment,
                     ct::GenreNames[t.genre], t.track, t.year);
  }
}

// ---- The plain loop.

// Windows-1251 lower case for Latin and Cyrillic letters, byte by byte.
inline unsigned char LowerCp1251(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);
  if (c == 0xA8) return 0xB8;
  return c;
}

inline std::vector<uint32_t> PlainLoop(const std::string& typed) {
  std::vector<std::string> words;
  for (size_t i = 0; i < typed.size();) {
    const size_t end = std::min(typed.find(' ', i), typed.size());
    if (end > i) {
      std::string w = ct::Utf8ToCp1251(typed.substr(i, end - i));
      for (char& c : w) c = static_cast<char>(LowerCp1251(static_cast<unsigned char>(c)));
      words.push_back(w);
    }
    i = end + 1;
  }
  std::vector<uint32_t> found;
  std::string field;
  uint32_t position = 0;
  for (const ct::TagRecord* r = ct::Catalog.First; r->Next != nullptr; r = r->Next, ++position) {
    const size_t slash = r->Path.rfind('/');
    const std::string_view texts[] = {r->Title, r->Artist,  r->Album,
                                      r->Genre, r->Comment, r->Path.substr(slash + 1)};
    bool all = true;
    for (const std::string& w : words) {
      bool any = false;
      for (std::string_view text : texts) {
        field.assign(text);
        for (char& c : field) c = static_cast<char>(LowerCp1251(static_cast<unsigned char>(c)));
        if (field.find(w) != std::string::npos) {
          any = true;
          break;
        }
      }
      if (!any) {
        all = false;
        break;
      }
    }
    if (all) found.push_back(position);
  }
  return found;
}

// ---- SQLite's FTS5.

inline void Check(int rc, sqlite3* db, int want = SQLITE_OK) {
  if (rc == want) return;
  std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  std::exit(1);
}

// The texts the index searches for each track, as the index folds them, in UTF-8: the six
// fields and the transliterations of those with Russian letters, one a line.
inline std::string FoldedTexts(const ct::TagRecord& r, ct::CodePage page) {
  const size_t slash = r.Path.rfind('/');
  std::string body;
  for (const std::string& f :
       {ct::FoldTagText(r.Title, page), ct::FoldTagText(r.Artist, page),
        ct::FoldTagText(r.Album, page), ct::FoldTagText(r.Genre, page),
        ct::FoldTagText(r.Comment, page), ct::FoldUtf8(r.Path.substr(slash + 1))}) {
    body += ct::FoldedToUtf8(f) + "\n";
    if (ct::HasRussianLetter(f)) {
      std::string latin;
      ct::AppendTransliteration(f, latin);
      body += ct::FoldedToUtf8(latin) + "\n";
    }
  }
  return body;
}

struct Fts {
  sqlite3* db = nullptr;
  double build_ms = 0;

  Fts() {
    const Clock::time_point start = Clock::now();
    Check(sqlite3_open(":memory:", &db), db);
    Check(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(body, tokenize='trigram')", nullptr,
                       nullptr, nullptr),
          db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t(rowid, body) VALUES(?, ?)", -1, &insert, nullptr),
          db);
    const ct::CodePage page = ct::Catalog.Store->code_page();
    int64_t position = 0;
    for (const ct::TagRecord* r = ct::Catalog.First; r->Next != nullptr; r = r->Next) {
      const std::string body = FoldedTexts(*r, page);
      sqlite3_bind_int64(insert, 1, position++);
      sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db, SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    build_ms = Ms(Clock::now() - start);
  }
  ~Fts() { sqlite3_close(db); }

  // Every word of three characters or more through the index, the shorter ones by LIKE.
  std::vector<uint32_t> Search(const std::string& typed) {
    std::string match, where;
    std::vector<std::string> likes;
    for (size_t i = 0; i < typed.size();) {
      const size_t end = std::min(typed.find(' ', i), typed.size());
      const std::string word = ct::FoldedToUtf8(ct::FoldUtf8(typed.substr(i, end - i)));
      i = end + 1;
      if (word.empty()) continue;
      size_t characters = 0;
      for (unsigned char c : word) characters += (c & 0xC0) != 0x80;
      if (characters >= 3) {
        match += (match.empty() ? "\"" : " AND \"") + word + "\"";
      } else {
        likes.push_back("%" + word + "%");
      }
    }
    std::string sql = "SELECT rowid FROM t WHERE ";
    if (!match.empty()) sql += "t MATCH ?";
    for (size_t k = 0; k < likes.size(); ++k) {
      sql += (match.empty() && k == 0) ? "body LIKE ?" : " AND body LIKE ?";
    }
    if (match.empty() && likes.empty()) sql += "1";
    sql += " ORDER BY rowid";
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), db);
    int bind = 1;
    if (!match.empty()) {
      sqlite3_bind_text(select, bind++, match.c_str(), -1, SQLITE_TRANSIENT);
    }
    for (const std::string& like : likes) {
      sqlite3_bind_text(select, bind++, like.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::vector<uint32_t> found;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      found.push_back(static_cast<uint32_t>(sqlite3_column_int64(select, 0)));
    }
    Check(rc, db, SQLITE_DONE);
    sqlite3_finalize(select);
    return found;
  }
};

// ---- The figures.

struct Figures {
  std::vector<double> ms;
  void Add(double t) { ms.push_back(t); }
  double Median() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// The texts a query is typed through: its first character, its first two, ..., itself.
inline std::vector<std::string> Keystrokes(const std::string& query) {
  std::vector<std::string> typed;
  for (size_t i = 1; i <= query.size(); ++i) {
    if (i == query.size() || (static_cast<unsigned char>(query[i]) & 0xC0) != 0x80) {
      typed.push_back(query.substr(0, i));
    }
  }
  return typed;
}

struct QueryClass {
  const char* name;
  std::vector<std::string> queries;
};

inline const QueryClass kClasses[] = {
    {"one letter, most tracks", {"s", "a", "e", "n", "o", "t"}},
    {"rare word", {"12345", "67890", "31415", "27182", "number 4242"}},
    {"transliterated", {"gruppa", "albom", "gruppa 57"}},
    {"three words", {"the artist 777", "song number 4242", "ripped from cd"}},
};

}  // namespace bench
