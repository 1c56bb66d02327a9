#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "CT/catalog/text_arena.h"
#include "CT/text.h"

namespace ct {

class CatalogStore;

// One track. Records are chained in the order they were added; the chain ends in one empty
// sentinel record. The texts are bytes in the code page of the CatalogStore that made the record
// (the path: the file system's bytes), held by that store, as is the record itself; the fixed
// texts and genre names the tag reader puts in point at the program's constants, which outlive
// every store.
struct TagRecord {
  TagRecord* Next = nullptr;  // not owned; empty in the sentinel
  TagRecord* Prev = nullptr;  // not owned; empty in the first record
  int32_t Index = 0;          // RecordCounter when the record was filled
  int32_t Year = 0;           // -1 when the tag gives none
  int32_t Track = 0;          // -1 when the tag gives none
  bool HasTag = false;
  std::string_view Path;
  std::string_view Title;
  std::string_view Artist;
  std::string_view Album;
  std::string_view Comment;
  std::string_view Genre;
};

// The memory of one started catalogue: its records and their texts, allocated in blocks so that
// a record costs no allocation of its own. A store lives while anything holds it: the TagList
// header that started it, the rows of the track list, the tree nodes built from it. Release()
// frees the records early ("Очистить список"); holders then find it released.
class CatalogStore {
 public:
  CatalogStore() = default;
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  // A new empty record, owned by the store.
  TagRecord* NewRecord();
  // A copy of `text` owned by the store, valid until the store is released or destroyed.
  std::string_view Keep(std::string_view text);
  // Takes over `memory`, which owns `size` bytes, without copying them: texts and records that
  // lie in them stay valid until the store is released or destroyed, which lets the memory go.
  // The store must hold the only share. `size` counts in allocated_bytes().
  void Adopt(std::shared_ptr<void> memory, size_t size);
  // Makes the next `count` calls of NewRecord place their records one after another at `space`,
  // which must be aligned for TagRecord, have room for `count` of them and lie in memory the
  // store has adopted; later calls go on in blocks of the store's own.
  void PlaceRecords(void* space, size_t count);
  // Frees every record and text; afterwards released() is true and nothing may be read.
  void Release();
  bool released() const { return released_; }
  // The record that NewRecord made `ordinal`-th, counted from 0 (for a started list, the record
  // at that position of its chain, since its records are made in chain order); null when fewer
  // were made or the store is released.
  TagRecord* RecordAt(size_t ordinal) const;
  // The number of records made so far: a started list's records and its sentinel.
  size_t record_count() const { return made_; }
  // Bytes the store has taken from the heap (records, texts and block slack).
  size_t allocated_bytes() const { return allocated_ + texts_.allocated_bytes(); }
  // The code page of the tag texts of its records: how they are shown, sorted in the tree and
  // written to playlists. The program's own texts in them stay Windows-1251.
  CodePage code_page() const { return code_page_; }
  void set_code_page(CodePage page) { code_page_ = page; }

 private:
  // Room for a record, made one when NewRecord hands it out: a block is not cleared twice.
  struct alignas(TagRecord) RecordRoom {
    unsigned char bytes[sizeof(TagRecord)];
  };
  std::vector<MemoryBlock> record_blocks_;
  size_t records_left_ = 0;
  TagRecord* placed_ = nullptr;  // not owned: the next record of the space PlaceRecords gave
  size_t placed_left_ = 0;
  TextArena texts_{kLargeBlock};
  std::vector<std::shared_ptr<void>> adopted_;
  // Runs of records made one after another in memory, by the ordinal of each run's first, so
  // that a record is found by its position without walking the chain.
  struct Run {
    size_t first;
    unsigned char* base;
  };
  std::vector<Run> runs_;
  // For every kRunStep-th ordinal, the run that holds it: a record's run is found from there in
  // a step or two, since no run but an open's first one is shorter than a block.
  std::vector<uint32_t> run_of_step_;
  unsigned char* run_end_ = nullptr;  // where the next record must lie to extend the last run
  size_t made_ = 0;
  size_t allocated_ = 0;
  bool released_ = false;
  CodePage code_page_ = CodePage::kCp1251;
};

// Header of a list of records. Copying it copies the header, not the records: a copy walks and
// appends through its own cursor (the folder scan and the track-list fill do so).
struct TagList {
  TagRecord* First = nullptr;           // not owned; empty while the catalogue is absent
  TagRecord* Current = nullptr;         // not owned; the cursor
  std::shared_ptr<CatalogStore> Store;  // owns the records; empty while the catalogue is absent
};

// The one catalogue of the program, absent at start, and the counter that numbers its records.
extern TagList Catalog;
extern int32_t RecordCounter;

// Starts `list` as an empty list of one sentinel record in a new store, whose code page is
// TagCodePage as it stands now. The old header is dropped without releasing its records: whoever
// still holds the old store keeps them alive.
void InitTagList(TagList& list);

// Fills the cursor record with these values (Index from RecordCounter, which grows by one),
// leaves HasTag as it is, and appends a new sentinel that becomes the cursor.
void AppendFields(TagList& list, std::string_view path, std::string_view title,
                  std::string_view artist, std::string_view album, std::string_view comment,
                  std::string_view genre, int32_t track, int32_t year);

// Gives the cursor record its Index from RecordCounter and appends a new sentinel after it;
// the texts and numbers are the caller's to fill before. Shared by AppendFields and AppendTag.
void AppendCursorRecord(TagList& list);

// Moves `list.Current`, from wherever it stands, to the record whose Index is `index`, and returns
// true. When no record carries it, the cursor stops at the end of the chain it walked (the
// sentinel going forward, the first record going back) and the result is false; an absent or
// empty list gives false.
bool SeekRecord(TagList& list, int32_t index);

// Moves `list.Current` to the first record from First that carries `index`, whatever the cursor
// stood on before, and returns true; when none does, the cursor ends on the sentinel and the
// result is false (an absent list gives false and stays absent).
bool SeekFromFirst(TagList& list, int32_t index);

// The record that SeekRecord would reach for `index`, without moving the cursor; null when no
// record carries it, and also when the list's records cannot be found by position (the walk is
// then the only way). For looking ahead, as a loop that will seek there soon does.
const TagRecord* PeekRecord(const TagList& list, int32_t index);

// Releases every record of `list` and leaves First, Current and Store empty.
void DisposeTagList(TagList& list);

// The number of records before the sentinel (0 for an absent list).
size_t RecordCount(const TagList& list);

}  // namespace ct
