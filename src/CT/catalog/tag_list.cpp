#include "CT/catalog/tag_list.h"

#include <cassert>
#include <new>
#include <type_traits>
#include <utility>

namespace ct {

TagList Catalog;
int32_t RecordCounter = 0;

// Records are made in rooms of blocks or of adopted memory and never destroyed one by one: the
// memory just goes.
static_assert(std::is_trivially_destructible_v<TagRecord>);

namespace {
constexpr size_t kRecordsPerBlock = kLargeBlock / sizeof(TagRecord);
// A block of records fills a large block exactly, which the program's memory backs with one huge
// page.
static_assert(kRecordsPerBlock * sizeof(TagRecord) == kLargeBlock);
constexpr size_t kRunStep = kRecordsPerBlock;
}  // namespace

TagRecord* CatalogStore::NewRecord() {
  assert(!released_);
  void* room;
  if (placed_left_ > 0) {
    --placed_left_;
    room = placed_++;
  } else {
    if (records_left_ == 0) {
      record_blocks_.emplace_back(kRecordsPerBlock * sizeof(RecordRoom));
      records_left_ = kRecordsPerBlock;
      allocated_ += kRecordsPerBlock * sizeof(TagRecord);
    }
    room = reinterpret_cast<RecordRoom*>(record_blocks_.back().data()) +
           (kRecordsPerBlock - records_left_--);
  }
  unsigned char* at = static_cast<unsigned char*>(room);
  if (at != run_end_) runs_.push_back(Run{made_, at});
  if (made_ % kRunStep == 0) run_of_step_.push_back(static_cast<uint32_t>(runs_.size() - 1));
  run_end_ = at + sizeof(TagRecord);
  ++made_;
  // Every member has its initialiser: the record is made without clearing its room first.
  return ::new (room) TagRecord;
}

TagRecord* CatalogStore::RecordAt(size_t ordinal) const {
  if (ordinal >= made_) return nullptr;
  // The last run whose first record is at or before `ordinal`.
  size_t r = run_of_step_[ordinal / kRunStep];
  while (r + 1 < runs_.size() && runs_[r + 1].first <= ordinal) ++r;
  const Run& run = runs_[r];
  return std::launder(
      reinterpret_cast<TagRecord*>(run.base + (ordinal - run.first) * sizeof(TagRecord)));
}

std::string_view CatalogStore::Keep(std::string_view text) {
  assert(!released_);
  return texts_.Keep(text);
}

void CatalogStore::Adopt(std::shared_ptr<void> memory, size_t size) {
  assert(!released_);
  adopted_.push_back(std::move(memory));
  allocated_ += size;
}

void CatalogStore::PlaceRecords(void* space, size_t count) {
  assert(!released_);
  placed_ = static_cast<TagRecord*>(space);
  placed_left_ = count;
}

void CatalogStore::Release() {
  record_blocks_.clear();
  record_blocks_.shrink_to_fit();
  texts_.Clear();
  adopted_.clear();
  adopted_.shrink_to_fit();
  records_left_ = 0;
  runs_.clear();
  runs_.shrink_to_fit();
  run_of_step_.clear();
  run_of_step_.shrink_to_fit();
  run_end_ = nullptr;
  made_ = 0;
  placed_ = nullptr;
  placed_left_ = 0;
  allocated_ = 0;
  released_ = true;
}

void InitTagList(TagList& list) {
  list.Store = std::make_shared<CatalogStore>();
  list.Store->set_code_page(TagCodePage);
  list.First = list.Store->NewRecord();
  list.Current = list.First;
}

void AppendCursorRecord(TagList& list) {
  assert(list.Current != nullptr && list.Current->Next == nullptr);
  TagRecord* current = list.Current;
  current->Index = RecordCounter;
  RecordCounter = static_cast<int32_t>(static_cast<uint32_t>(RecordCounter) + 1u);
  TagRecord* sentinel = list.Store->NewRecord();
  current->Next = sentinel;
  sentinel->Prev = current;
  list.Current = sentinel;
}

void AppendFields(TagList& list, std::string_view path, std::string_view title,
                  std::string_view artist, std::string_view album, std::string_view comment,
                  std::string_view genre, int32_t track, int32_t year) {
  TagRecord* r = list.Current;
  CatalogStore& store = *list.Store;
  r->Path = store.Keep(path);
  r->Title = store.Keep(title);
  r->Artist = store.Keep(artist);
  r->Album = store.Keep(album);
  r->Comment = store.Keep(comment);
  r->Genre = store.Keep(genre);
  r->Track = track;
  r->Year = year;
  AppendCursorRecord(list);
}

namespace {

// A started list whose records are found by position: its store made its records in chain
// order, and they carry consecutive indices from First's on, as every append gives them. The
// check of the last record's index guards the rare list whose counter wrapped.
struct Positions {
  const CatalogStore* store = nullptr;
  TagRecord* first = nullptr;
  size_t count = 0;  // records before the sentinel

  explicit Positions(const TagList& list) {
    if (list.First == nullptr || list.Store == nullptr) return;
    const CatalogStore& s = *list.Store;
    if (s.released() || s.record_count() == 0 || s.RecordAt(0) != list.First) return;
    const size_t n = s.record_count() - 1;
    if (n > 0 && static_cast<int64_t>(s.RecordAt(n - 1)->Index) - list.First->Index !=
                     static_cast<int64_t>(n) - 1) {
      return;
    }
    store = &s;
    first = list.First;
    count = n;
  }
  bool usable() const { return store != nullptr; }
  // The position that `index` would have, which may lie outside the list.
  int64_t PositionOf(int32_t index) const {
    return static_cast<int64_t>(index) - static_cast<int64_t>(first->Index);
  }
  TagRecord* At(int64_t position) const { return store->RecordAt(static_cast<size_t>(position)); }
  TagRecord* sentinel() const { return store->RecordAt(count); }
};

}  // namespace

bool SeekRecord(TagList& list, int32_t index) {
  TagRecord* c = list.Current;
  if (c == nullptr) return false;
  if (const Positions at(list); at.usable()) {
    // The walk's ends: a target past the last record stops on the sentinel, one before the first
    // stops on the first record, and an empty list leaves the cursor where it is.
    if (at.count == 0) return false;
    const int64_t position = at.PositionOf(index);
    if (position < 0) {
      list.Current = at.first;
      return false;
    }
    if (position >= static_cast<int64_t>(at.count)) {
      list.Current = at.sentinel();
      return false;
    }
    list.Current = at.At(position);
    return true;
  }
  if (c->Next == nullptr) {
    // The sentinel carries no index of its own: start from the record before it.
    if (c->Prev == nullptr) return false;
    c = c->Prev;
  }
  // The records of one list carry consecutive indices, so each step moves one record toward the
  // target; a target outside the list ends at the sentinel or at the first record.
  while (c->Index != index) {
    if (index > c->Index) {
      if (c->Next->Next == nullptr) {
        list.Current = c->Next;
        return false;
      }
      c = c->Next;
    } else {
      if (c->Prev == nullptr) {
        list.Current = c;
        return false;
      }
      c = c->Prev;
    }
  }
  list.Current = c;
  return true;
}

bool SeekFromFirst(TagList& list, int32_t index) {
  list.Current = list.First;
  if (list.Current == nullptr) return false;
  if (const Positions at(list); at.usable()) {
    const int64_t position = at.PositionOf(index);
    if (position < 0 || position >= static_cast<int64_t>(at.count)) {
      list.Current = at.sentinel();
      return false;
    }
    list.Current = at.At(position);
    return true;
  }
  while (list.Current->Next != nullptr && list.Current->Index != index) {
    list.Current = list.Current->Next;
  }
  return list.Current->Next != nullptr;
}

const TagRecord* PeekRecord(const TagList& list, int32_t index) {
  const Positions at(list);
  if (!at.usable()) return nullptr;
  const int64_t position = at.PositionOf(index);
  if (position < 0 || position >= static_cast<int64_t>(at.count)) return nullptr;
  return at.At(position);
}

void DisposeTagList(TagList& list) {
  if (list.Store) list.Store->Release();
  list.Store.reset();
  list.First = nullptr;
  list.Current = nullptr;
}

size_t RecordCount(const TagList& list) {
  size_t n = 0;
  for (const TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) ++n;
  return n;
}

}  // namespace ct
