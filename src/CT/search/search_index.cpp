#include "CT/search/search_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "CT/search/fold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ct {
namespace {

// Tracks per chunk: few enough that a chunk's names are numbered in 16 bits and its bit sets
// stay in the first-level cache, many enough that a million tracks make some sixty pieces.
constexpr size_t kChunkTracks = 16384;

// How many tracks of a chunk tell which words of a query fewer tracks hold.
constexpr size_t kSampleTracks = 64;

// How often a long loop looks at the stop flag.
constexpr size_t kStopEvery = 1024;

// The texts of a track that the chunk holds inline, in this order, each ending in a zero byte.
enum InlineField { kTitleText, kNameText, kTitleLatin, kNameLatin, kInlineFields };
constexpr unsigned kAllInline = (1u << kInlineFields) - 1;

// The fields held once per distinct text.
enum TableField { kArtistTable, kAlbumTable, kGenreTable, kCommentTable, kFolderTable, kTables };

uint64_t NextIndexId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

bool Stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The first place at or after `p`, before `end`, where `pattern` (not empty) starts; null for
// none. Compares the first and last unit at sixteen places at once.
const char* FindUnits(const char* p, const char* end, std::string_view pattern) {
  const size_t n = pattern.size();
  if (static_cast<size_t>(end - p) < n) return nullptr;
  if (n == 1) return static_cast<const char*>(std::memchr(p, pattern[0], end - p));
  const char* const limit = end - n + 1;  // starts before it leave room for the pattern
  const char first = pattern[0], last = pattern[n - 1];
#if defined(__SSE2__)
  const __m128i firsts = _mm_set1_epi8(first), lasts = _mm_set1_epi8(last);
  for (; p + 16 <= limit; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firsts), _mm_cmpeq_epi8(b, lasts))));
    while (mask != 0) {
      const int i = __builtin_ctz(mask);
      if (std::memcmp(p + i + 1, pattern.data() + 1, n - 2) == 0) return p + i;
      mask &= mask - 1;
    }
  }
#endif
  for (; p < limit; ++p) {
    if (p[0] == first && p[n - 1] == last && std::memcmp(p + 1, pattern.data() + 1, n - 2) == 0) {
      return p;
    }
  }
  return nullptr;
}

// A set of the numbers below a count, as bits.
class Bits {
 public:
  void Reset(size_t count, bool set) {
    words_.assign((count + 63) / 64, set ? ~uint64_t{0} : 0);
    if (set && count % 64 != 0) words_.back() = (uint64_t{1} << (count % 64)) - 1;
  }
  void Set(size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }
  void Clear(size_t i) { words_[i / 64] &= ~(uint64_t{1} << (i % 64)); }
  bool Test(size_t i) const { return (words_[i / 64] >> (i % 64) & 1) != 0; }
  bool Any() const {
    return std::any_of(words_.begin(), words_.end(), [](uint64_t w) { return w != 0; });
  }
  size_t Count() const {
    size_t n = 0;
    for (uint64_t w : words_) n += static_cast<size_t>(__builtin_popcountll(w));
    return n;
  }
  // this &= other, or this &= ~other.
  void And(const Bits& other, bool inverted) {
    for (size_t k = 0; k < words_.size(); ++k) {
      words_[k] &= inverted ? ~other.words_[k] : other.words_[k];
    }
  }
  // Calls f(i) for every set bit, in order, while f returns true.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t k = 0; k < words_.size(); ++k) {
      for (uint64_t w = words_[k]; w != 0; w &= w - 1) {
        if (!f(k * 64 + static_cast<size_t>(__builtin_ctzll(w)))) return;
      }
    }
  }
  size_t words() const { return words_.size(); }
  uint64_t Word(size_t k) const { return words_[k]; }

 private:
  std::vector<uint64_t> words_;
};

// The distinct texts of one field in one chunk: each entry its folded text, a zero byte, its
// transliteration (empty when that is the text itself), a zero byte.
struct TextTable {
  std::string text;
  std::vector<size_t> starts{0};  // entry k from starts[k] to starts[k + 1]
  // The chunk's tracks of each entry, in order: those of entry k from holders[first_holder[k]]
  // to holders[first_holder[k + 1]].
  std::vector<uint32_t> first_holder;
  std::vector<uint16_t> holders;

  size_t size() const { return starts.size() - 1; }
  std::string_view Folded(size_t k) const {
    return std::string_view(text).substr(starts[k], text.find('\0', starts[k]) - starts[k]);
  }
  // The transliteration, or the folded text where it has none.
  std::string_view Latin(size_t k) const {
    const size_t at = starts[k] + Folded(k).size() + 1;
    const std::string_view latin = std::string_view(text).substr(at, starts[k + 1] - 1 - at);
    return latin.empty() ? Folded(k) : latin;
  }
  size_t memory() const {
    return text.capacity() + starts.capacity() * sizeof(size_t) +
           first_holder.capacity() * sizeof(uint32_t) + holders.capacity() * sizeof(uint16_t);
  }
};

// Each track's entries in the chunk's tables, by TableField.
using TrackNames = std::array<uint16_t, kTables>;

// Calls hit(entry, at) for the matches of `pattern` in `text`, whose entry k runs from starts[k]
// to starts[k + 1], in order. hit() answers whether to go on at the next entry (true) or just
// past this match.
template <typename Hit>
void FindEntries(std::string_view text, const std::vector<size_t>& starts, std::string_view pattern,
                 Hit&& hit) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  size_t entry = 0;
  for (const char* p = base; p < end;) {
    const char* at = FindUnits(p, end, pattern);
    if (at == nullptr) return;
    const auto offset = static_cast<size_t>(at - base);
    // The entry of the match: a step or two on where matches are close, a binary search where
    // they are far apart.
    for (int steps = 0; starts[entry + 1] <= offset; ++steps) {
      if (steps == 4) {
        entry =
            static_cast<size_t>(std::upper_bound(starts.begin() + static_cast<ptrdiff_t>(entry) + 1,
                                                 starts.end(), offset) -
                                starts.begin() - 1);
        break;
      }
      ++entry;
    }
    p = hit(entry, at) ? base + starts[entry + 1] : at + 1;
  }
}

// Which inline field of a track holds the unit at `at`: the zero bytes before it in the track.
unsigned InlineFieldAt(const char* track, const char* at) {
  unsigned field = 0;
  for (const char* p = track; (p = static_cast<const char*>(std::memchr(p, 0, at - p))) != nullptr;
       ++p) {
    ++field;
  }
  return field;
}

// The terms of a query as each chunk tests them, first ordered as they are tried where nothing
// else tells them apart: years first, since they cost least, then words, the longer ones
// (which fewer tracks hold) first, exclusions last.
struct PlannedTerm {
  const QueryTerm* term;  // not owned
  unsigned inline_fields = 0;
  std::array<bool, kTables> tables{};
  // A path word with a "/", which may span the folder and the file name: such a term is
  // tested track by track on the whole path.
  bool whole_path = false;
};

std::vector<PlannedTerm> Plan(const Query& query) {
  std::vector<PlannedTerm> plan;
  for (const QueryTerm& term : query.terms) {
    PlannedTerm p{&term};
    switch (term.field) {
      case SearchField::kAny:
        p.inline_fields = kAllInline;
        p.tables = {true, true, true, true, false};
        break;
      case SearchField::kTitle:
        p.inline_fields = 1u << kTitleText | 1u << kTitleLatin;
        break;
      case SearchField::kArtist:
        p.tables[kArtistTable] = true;
        break;
      case SearchField::kAlbum:
        p.tables[kAlbumTable] = true;
        break;
      case SearchField::kGenre:
        p.tables[kGenreTable] = true;
        break;
      case SearchField::kComment:
        p.tables[kCommentTable] = true;
        break;
      case SearchField::kPath:
        p.inline_fields = 1u << kNameText | 1u << kNameLatin;
        p.tables[kFolderTable] = true;
        p.whole_path = std::any_of(term.texts.begin(), term.texts.end(), [](const std::string& t) {
          return t.find('/') != std::string::npos;
        });
        break;
      case SearchField::kYear:
        break;
    }
    plan.push_back(p);
  }
  const auto rank = [](const PlannedTerm& p) {
    size_t shortest = SIZE_MAX;
    for (const std::string& t : p.term->texts) shortest = std::min(shortest, t.size());
    return std::make_tuple(p.term->exclude, p.term->field != SearchField::kYear,
                           SIZE_MAX - shortest);
  };
  std::stable_sort(plan.begin(), plan.end(),
                   [&](const PlannedTerm& a, const PlannedTerm& b) { return rank(a) < rank(b); });
  return plan;
}

// The distinct names of one chunk that hold a term: for each table, its entries that do, and
// whether any does.
struct NamesFound {
  std::array<Bits, kTables> entries;
  std::array<bool, kTables> any{};
};

// Finds the distinct texts of one field of a chunk while the chunk is made: the same text as the
// track before (the usual case: tracks come album by album) or one already seen.
class NameNumbers {
 public:
  explicit NameNumbers(TextTable& table) : table_(table) {}

  template <typename Fold>
  uint16_t Number(std::string_view raw, Fold&& fold) {
    if (!raws_.empty() && raws_[last_] == raw) return last_;
    if (slots_.size() < 2 * raws_.size() + 2) Grow();
    const uint64_t hash = Hash(raw);
    size_t slot = hash & (slots_.size() - 1);
    for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
      if (raws_[slots_[slot] - 1] == raw) return last_ = static_cast<uint16_t>(slots_[slot] - 1);
    }
    slots_[slot] = static_cast<uint32_t>(raws_.size() + 1);
    raws_.push_back(raw);
    std::string& text = table_.text;
    const size_t folded_at = text.size();
    fold(raw, text);
    const size_t folded_end = text.size();
    text += '\0';
    if (HasRussianLetter(std::string_view(text).substr(folded_at, folded_end - folded_at))) {
      latin_.clear();
      AppendTransliteration(std::string_view(text).substr(folded_at, folded_end - folded_at),
                            latin_);
      text += latin_;
    }
    text += '\0';
    table_.starts.push_back(text.size());
    return last_ = static_cast<uint16_t>(raws_.size() - 1);
  }

 private:
  static uint64_t Hash(std::string_view raw) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : raw) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h ^ (h >> 29);
  }
  void Grow() {
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
    for (size_t k = 0; k < raws_.size(); ++k) {
      size_t slot = Hash(raws_[k]) & (slots_.size() - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = static_cast<uint32_t>(k + 1);
    }
  }

  TextTable& table_;
  std::vector<std::string_view> raws_;  // not owned: the records' texts
  std::vector<uint32_t> slots_;         // entry + 1, 0 for none
  uint16_t last_ = 0;
  std::string latin_;
};

}  // namespace

// A run of consecutive tracks and what the search reads of them.
struct SearchIndex::Chunk {
  size_t first = 0;  // the position of its first track
  size_t count = 0;
  // Each track's inline texts (InlineField), each ending in a zero byte; the transliterations
  // are empty where they would be the text itself.
  std::string text;
  std::vector<size_t> starts;  // track t from starts[t] to starts[t + 1]
  std::vector<TrackNames> names;
  std::vector<int32_t> years;
  std::array<TextTable, kTables> tables;

  size_t memory() const {
    size_t bytes = text.capacity() + starts.capacity() * sizeof(size_t) +
                   names.capacity() * sizeof(TrackNames) + years.capacity() * sizeof(int32_t);
    for (const TextTable& t : tables) bytes += t.memory();
    return bytes;
  }

  void Build(TagRecord* const* records, CodePage page, const std::atomic<bool>* stop);
  // The distinct names of the chunk's tables that hold a text term.
  void FindNames(const PlannedTerm& p, NamesFound& found) const;
  // How many of up to `most` of the set `tracks`, spread over them, hold the term.
  size_t Sample(const PlannedTerm& p, const NamesFound& names, const Bits& tracks, size_t most,
                std::string& scratch) const;
  // Leaves set in `tracks` those of its set tracks that the term leaves in; `names` is what
  // FindNames found for a text term.
  void Apply(const PlannedTerm& p, const NamesFound& names, Bits& tracks,
             std::string& scratch) const;

 private:
  bool Holds(size_t t, const PlannedTerm& p, const NamesFound& names, std::string& scratch) const;
  bool HoldsWholePath(size_t t, const QueryTerm& term, std::string& scratch) const;
};

void SearchIndex::Chunk::Build(TagRecord* const* records, CodePage page,
                               const std::atomic<bool>* stop) {
  starts.reserve(count + 1);
  names.resize(count);
  years.resize(count);
  text.reserve(count * 48);
  std::array<NameNumbers, kTables> numbers = {
      NameNumbers(tables[kArtistTable]), NameNumbers(tables[kAlbumTable]),
      NameNumbers(tables[kGenreTable]), NameNumbers(tables[kCommentTable]),
      NameNumbers(tables[kFolderTable])};
  const auto tag_text = [page](std::string_view raw, std::string& out) {
    AppendFoldedTagText(raw, page, out);
  };
  const auto path_text = [](std::string_view raw, std::string& out) { AppendFoldedUtf8(raw, out); };
  std::string latin;
  for (size_t t = 0; t < count; ++t) {
    if (t % kStopEvery == 0 && Stopped(stop)) return;
    const TagRecord& r = *records[t];
    starts.push_back(text.size());
    const size_t slash = r.Path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : r.Path.substr(0, slash + 1);
    const std::string_view name = r.Path.substr(folder.size());
    const size_t title_at = text.size();
    AppendFoldedTagText(r.Title, page, text);
    const size_t title_end = text.size();
    text += '\0';
    // A blank that starts the name stays, for a path word that spans the folder's last "/".
    AppendFoldedUtf8(name, text, true);
    const size_t name_end = text.size();
    text += '\0';
    const std::pair<size_t, size_t> texts[] = {{title_at, title_end}, {title_end + 1, name_end}};
    for (const auto& [from, to] : texts) {
      std::string_view folded = std::string_view(text).substr(from, to - from);
      if (HasRussianLetter(folded)) {
        // The name's leading blank stays in its transliteration too.
        latin.clear();
        if (folded[0] == ' ') {
          latin += ' ';
          folded.remove_prefix(1);
        }
        AppendTransliteration(folded, latin);
        text += latin;
      }
      text += '\0';
    }
    names[t] = {numbers[kArtistTable].Number(r.Artist, tag_text),
                numbers[kAlbumTable].Number(r.Album, tag_text),
                numbers[kGenreTable].Number(r.Genre, tag_text),
                numbers[kCommentTable].Number(r.Comment, tag_text),
                numbers[kFolderTable].Number(folder, path_text)};
    years[t] = r.Year;
  }
  starts.push_back(text.size());
  text.shrink_to_fit();
  for (size_t k = 0; k < kTables; ++k) {
    TextTable& table = tables[k];
    table.text.shrink_to_fit();
    table.starts.shrink_to_fit();
    // Each entry's tracks, counted and then placed.
    table.first_holder.assign(table.size() + 1, 0);
    for (const TrackNames& n : names) ++table.first_holder[n[k] + 1];
    for (size_t e = 0; e < table.size(); ++e) table.first_holder[e + 1] += table.first_holder[e];
    table.holders.resize(count);
    std::vector<uint32_t> next(table.first_holder.begin(), table.first_holder.end() - 1);
    for (size_t t = 0; t < count; ++t) {
      table.holders[next[names[t][k]]++] = static_cast<uint16_t>(t);
    }
  }
}

bool SearchIndex::Chunk::HoldsWholePath(size_t t, const QueryTerm& term,
                                        std::string& scratch) const {
  const TextTable& folders = tables[kFolderTable];
  const size_t folder = names[t][kFolderTable];
  const std::string_view track =
      std::string_view(text).substr(starts[t], starts[t + 1] - starts[t]);
  std::array<std::string_view, kInlineFields> field;
  for (size_t k = 0, at = 0; k < kInlineFields; ++k) {
    const size_t end = track.find('\0', at);
    field[k] = track.substr(at, end - at);
    at = end + 1;
  }
  const std::string_view name_latin =
      field[kNameLatin].empty() ? field[kNameText] : field[kNameLatin];
  for (const auto& [dir, file] : {std::pair{folders.Folded(folder), field[kNameText]},
                                  std::pair{folders.Latin(folder), name_latin}}) {
    scratch.assign(dir);
    scratch += file;
    for (const std::string& pattern : term.texts) {
      if (scratch.find(pattern) != std::string::npos) return true;
    }
  }
  return false;
}

bool SearchIndex::Chunk::Holds(size_t t, const PlannedTerm& p, const NamesFound& found,
                               std::string& scratch) const {
  for (size_t k = 0; k < kTables; ++k) {
    if (found.any[k] && found.entries[k].Test(names[t][k])) return true;
  }
  if (p.whole_path) return HoldsWholePath(t, *p.term, scratch);
  if (p.inline_fields == 0) return false;
  const char* const track = text.data() + starts[t];
  const char* const end = text.data() + starts[t + 1];
  for (const std::string& pattern : p.term->texts) {
    for (const char* at = track; (at = FindUnits(at, end, pattern)) != nullptr; ++at) {
      if (p.inline_fields == kAllInline || (p.inline_fields >> InlineFieldAt(track, at) & 1)) {
        return true;
      }
    }
  }
  return false;
}

void SearchIndex::Chunk::FindNames(const PlannedTerm& p, NamesFound& found) const {
  for (size_t k = 0; k < kTables; ++k) {
    if (!p.tables[k]) continue;
    found.entries[k].Reset(tables[k].size(), false);
    for (const std::string& pattern : p.term->texts) {
      FindEntries(tables[k].text, tables[k].starts, pattern, [&](size_t e, const char*) {
        found.entries[k].Set(e);
        return true;
      });
    }
    found.any[k] = found.entries[k].Any();
  }
}

size_t SearchIndex::Chunk::Sample(const PlannedTerm& p, const NamesFound& names, const Bits& tracks,
                                  size_t most, std::string& scratch) const {
  // The first set track at or after each of `most` places spread over the chunk.
  size_t held = 0, next = 0;
  for (size_t i = 0; i < most; ++i) {
    size_t t = std::max(next, i * count / most);
    while (t < count && !tracks.Test(t)) {
      const uint64_t rest = tracks.Word(t / 64) >> (t % 64);
      t = rest != 0 ? t + static_cast<size_t>(__builtin_ctzll(rest)) : (t / 64 + 1) * 64;
    }
    if (t >= count) break;
    held += Holds(t, p, names, scratch);
    next = t + 1;
  }
  return held;
}

void SearchIndex::Chunk::Apply(const PlannedTerm& p, const NamesFound& found, Bits& tracks,
                               std::string& scratch) const {
  const QueryTerm& term = *p.term;
  if (term.field == SearchField::kYear) {
    tracks.ForEach([&](size_t t) {
      const bool holds = years[t] >= term.first_year && years[t] <= term.last_year;
      if (holds == term.exclude) tracks.Clear(t);
      return true;
    });
    return;
  }
  // Few tracks left: each is looked at alone. Many: the whole chunk is searched at once.
  const size_t left = tracks.Count();
  if (left * 8 < count || p.whole_path) {
    tracks.ForEach([&](size_t t) {
      if (Holds(t, p, found, scratch) == term.exclude) tracks.Clear(t);
      return true;
    });
    return;
  }
  Bits holds;
  holds.Reset(count, false);
  if (p.inline_fields != 0) {
    for (const std::string& pattern : term.texts) {
      FindEntries(text, starts, pattern, [&](size_t t, const char* at) {
        if (p.inline_fields != kAllInline &&
            !(p.inline_fields >> InlineFieldAt(text.data() + starts[t], at) & 1)) {
          return false;
        }
        holds.Set(t);
        return true;
      });
    }
  }
  // The tracks of the names that hold the term: through each name's tracks where those are
  // fewer than the tracks left that the own texts did not hold, else track by track.
  size_t through_names = 0;
  for (size_t k = 0; k < kTables; ++k) {
    if (!found.any[k]) continue;
    const TextTable& table = tables[k];
    found.entries[k].ForEach([&](size_t e) {
      through_names += table.first_holder[e + 1] - table.first_holder[e];
      return true;
    });
  }
  if (through_names == 0) {
    // No name holds it.
  } else if (through_names < left - std::min(left, holds.Count())) {
    for (size_t k = 0; k < kTables; ++k) {
      if (!found.any[k]) continue;
      const TextTable& table = tables[k];
      found.entries[k].ForEach([&](size_t e) {
        for (uint32_t h = table.first_holder[e]; h < table.first_holder[e + 1]; ++h) {
          holds.Set(table.holders[h]);
        }
        return true;
      });
    }
  } else {
    for (size_t w = 0; w < tracks.words(); ++w) {
      for (uint64_t todo = tracks.Word(w) & ~holds.Word(w); todo != 0; todo &= todo - 1) {
        const size_t t = w * 64 + static_cast<size_t>(__builtin_ctzll(todo));
        for (size_t k = 0; k < kTables; ++k) {
          if (found.any[k] && found.entries[k].Test(names[t][k])) {
            holds.Set(t);
            break;
          }
        }
      }
    }
  }
  tracks.And(holds, term.exclude);
}

SearchIndex::SearchIndex() : id_(NextIndexId()) {}
SearchIndex::~SearchIndex() = default;

std::unique_ptr<SearchIndex> SearchIndex::Build(const TagList& catalog, SearchThreads& threads,
                                                const std::atomic<bool>* stop) {
  std::unique_ptr<SearchIndex> index(new SearchIndex());
  if (catalog.Store == nullptr || catalog.First == nullptr || catalog.Store->released()) {
    return index;
  }
  const CatalogStore& store = *catalog.Store;
  index->store_ = catalog.Store;
  // A started list's records stand in the store in chain order, where they are found by their
  // position; any other chain is walked.
  const size_t made = store.record_count();
  const bool by_position =
      made > 0 && store.RecordAt(0) == catalog.First && store.RecordAt(made - 1)->Next == nullptr;
  std::vector<TagRecord*>& records = index->records_;
  if (by_position) {
    records.resize(made - 1);
  } else {
    for (TagRecord* r = catalog.First; r->Next != nullptr; r = r->Next) records.push_back(r);
  }
  const size_t n = records.size();
  index->chunks_.resize((n + kChunkTracks - 1) / kChunkTracks);
  const CodePage page = store.code_page();
  threads.RunPieces(index->chunks_.size(), [&](size_t c) {
    Chunk& chunk = index->chunks_[c];
    chunk.first = c * kChunkTracks;
    chunk.count = std::min(kChunkTracks, n - chunk.first);
    if (by_position) {
      for (size_t t = 0; t < chunk.count; ++t) {
        records[chunk.first + t] = store.RecordAt(chunk.first + t);
      }
    }
    chunk.Build(records.data() + chunk.first, page, stop);
  });
  if (Stopped(stop)) return nullptr;
  return index;
}

size_t SearchIndex::memory_bytes() const {
  size_t bytes =
      sizeof(*this) + records_.capacity() * sizeof(TagRecord*) + chunks_.capacity() * sizeof(Chunk);
  for (const Chunk& c : chunks_) bytes += c.memory();
  return bytes;
}

SearchResult SearchIndex::Search(const Query& query, SearchThreads& threads,
                                 const std::atomic<bool>* stop,
                                 const SearchResult* previous) const {
  SearchResult result;
  result.query = query;
  result.index_id = id_;
  result.store = store_;
  if (store_ == nullptr || store_->released()) return result;
  const bool refine = previous != nullptr && previous->index_id == id_ && !previous->stopped &&
                      Narrows(query, previous->query);
  const std::vector<PlannedTerm> plan = Plan(query);
  std::vector<Bits> found(chunks_.size());
  threads.RunPieces(chunks_.size(), [&](size_t c) {
    const Chunk& chunk = chunks_[c];
    Bits& tracks = found[c];
    if (refine) {
      tracks.Reset(chunk.count, false);
      const auto& was = previous->positions;
      for (auto it = std::lower_bound(was.begin(), was.end(), chunk.first);
           it != was.end() && *it < chunk.first + chunk.count; ++it) {
        tracks.Set(*it - chunk.first);
      }
    } else {
      tracks.Reset(chunk.count, true);
    }
    std::string scratch;
    std::vector<NamesFound> names(plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      if (plan[i].term->field != SearchField::kYear) chunk.FindNames(plan[i], names[i]);
    }
    // The words in the order that leaves the fewest tracks soonest: each word's share of a few
    // tracks of the chunk, fewest first among those kept, most first among those left out.
    std::vector<size_t> order(plan.size());
    std::vector<size_t> share(plan.size(), 0);
    for (size_t i = 0; i < plan.size(); ++i) {
      order[i] = i;
      if (plan.size() > 1 && plan[i].term->field != SearchField::kYear) {
        share[i] = chunk.Sample(plan[i], names[i], tracks, kSampleTracks, scratch);
      }
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const QueryTerm &ta = *plan[a].term, &tb = *plan[b].term;
      if (ta.exclude != tb.exclude) return tb.exclude;
      const bool ya = ta.field == SearchField::kYear, yb = tb.field == SearchField::kYear;
      if (ya != yb) return ya;
      return ta.exclude ? share[a] > share[b] : share[a] < share[b];
    });
    for (size_t i : order) {
      if (Stopped(stop) || !tracks.Any()) break;
      chunk.Apply(plan[i], names[i], tracks, scratch);
    }
  });
  if (Stopped(stop)) {
    result.stopped = true;
    return result;
  }
  std::vector<size_t> offsets(chunks_.size() + 1, 0);
  for (size_t c = 0; c < chunks_.size(); ++c) offsets[c + 1] = offsets[c] + found[c].Count();
  result.positions.resize(offsets.back());
  threads.RunPieces(chunks_.size(), [&](size_t c) {
    size_t out = offsets[c];
    found[c].ForEach([&](size_t t) {
      const size_t position = chunks_[c].first + t;
      result.positions[out++] = static_cast<uint32_t>(position);
      return true;
    });
  });
  return result;
}

void ResultToSelection(const SearchIndex& index, const SearchResult& result,
                       SelectionList& selection) {
  InitSelection(selection);
  selection.Source = result.store;
  for (uint32_t position : result.positions) AppendSelection(selection, index.record(position));
}

}  // namespace ct
