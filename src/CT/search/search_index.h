#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CT/catalog/selection_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/search/query.h"
#include "CT/uninitialized_allocator.h"

namespace ct {

// Where the search and the making of its index spread their work.
class SearchThreads {
 public:
  virtual ~SearchThreads() = default;
  // Runs piece(0) to piece(count - 1), each once, any number of them at once on different
  // threads, and returns once every one has returned. The pieces do not throw.
  virtual void RunPieces(size_t count, const std::function<void(size_t)>& piece) = 0;
};

// Runs the pieces one after another on the caller's thread.
class InPlaceSearchThreads : public SearchThreads {
 public:
  void RunPieces(size_t count, const std::function<void(size_t)>& piece) override {
    for (size_t i = 0; i < count; ++i) piece(i);
  }
};

// The tracks one search found, in catalogue order.
struct SearchResult {
  Query query;  // what was searched for
  // The positions of the tracks in the catalogue's chain (0 for its first record), ascending;
  // SearchIndex::record gives each one's record, which `store` keeps.
  std::vector<uint32_t, UninitializedAllocator<uint32_t>> positions;
  std::shared_ptr<CatalogStore> store;
  bool stopped = false;   // told to stop before the end: nothing was found
  uint64_t index_id = 0;  // the index that searched
};

// What the search looks through: every record of one catalogue with its texts folded (see
// fold.h) and transliterated once, the artist, album, genre, comment and folder names once per
// distinct text, in pieces of a few thousand tracks that threads search side by side.
class SearchIndex {
 public:
  // The index of the records of `catalog` in chain order, made on `threads`; null when `stop`
  // was set before it was done. It keeps a share of the catalogue's store, whose records must
  // not change, and which must not be released, while it is being made or searched. An absent
  // catalogue gives an index of no tracks.
  static std::unique_ptr<SearchIndex> Build(const TagList& catalog, SearchThreads& threads,
                                            const std::atomic<bool>* stop = nullptr);
  ~SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // The tracks that match `query` (every track for an empty one), in catalogue order. When
  // `previous` is a complete result of this index for a query that `query` narrows (the user
  // typed on), only its tracks are looked at. When `stop` is set meanwhile, the search ends soon
  // after with a result of no tracks marked `stopped`. Several searches may run at once.
  SearchResult Search(const Query& query, SearchThreads& threads,
                      const std::atomic<bool>* stop = nullptr,
                      const SearchResult* previous = nullptr) const;

  size_t track_count() const { return records_.size(); }
  // The record at `position` of the catalogue (below track_count()), kept by the index's share
  // of the store.
  TagRecord* record(uint32_t position) const { return records_[position]; }
  // The heap memory the index holds, besides the catalogue's.
  size_t memory_bytes() const;

 private:
  struct Chunk;
  SearchIndex();

  std::vector<TagRecord*> records_;  // not owned: kept by store_
  std::shared_ptr<CatalogStore> store_;
  std::vector<Chunk> chunks_;
  uint64_t id_ = 0;
};

// The records of `result`, a result of `index`, in its order, as the selection a fill takes
// (FillFromSelection), as a press on a tree node gives it.
void ResultToSelection(const SearchIndex& index, const SearchResult& result,
                       SelectionList& selection);

}  // namespace ct
