#include "CT/indexdb/stored_database.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "CT/indexdb/file_errors.h"

namespace ct {

namespace {

// A large open is read and filled on helper threads, in pieces of a large page of memory and
// slices of records; the OS clears every new page before it is used, which costs as much as
// writing it, so the helpers also make the pages of the records' room before the main thread
// writes there. Three helpers clear pages about as fast as one thread chains the records.
constexpr size_t kFillPiece = size_t{2} << 20;
constexpr size_t kSliceRecords = 8192;

// From half a million records on, six helpers measure a tenth faster than three where the
// machine has the CPUs; below that, starting the other three costs more than they save.
int HelperCount(FileSystem& files, size_t records) {
  return records >= 500000 && files.UsableCpuCount() > 6 ? 6 : 3;
}

// The largest index file: its whole records, and a last one cut short.
constexpr uint64_t kMaxIndexSize = kMaxRecords * kIndexRecordSize + kIndexRecordSize - 1;

void OpenOrThrow(FileSystem& files, std::unique_ptr<ReadableFile>& file, const std::string& name) {
  if (const int error = Uninterrupted([&] { return files.Open(name, file); })) {
    throw FileError("Cannot open file", name, files.ErrorText(error));
  }
}

[[noreturn]] void CannotRead(FileSystem& files, const std::string& name, int error) {
  throw FileError("Cannot read file", name, files.ErrorText(error));
}

// Memory that cannot be had for the bytes or the records of file `name`.
[[noreturn]] void OutOfMemory(FileSystem& files, const std::string& name) {
  CannotRead(files, name, ENOMEM);
}

constexpr size_t kReadChunk = 1 << 20;

// Replaces `out` with the file's bytes from its start to its end as read now (the file may have
// changed since it was opened), but no more than `limit` + 1 of them: a file larger than `limit`
// is seen by out.size > limit, and costs no more memory than that. 0 or the error number, `out`
// then holding what was read. Throws std::bad_alloc when the memory cannot be had.
int ReadAll(FileSystem& files, ReadableFile& file, FileBytes& out, size_t limit) {
  out = FileBytes();
  // A sparse file can claim any size: no more than one byte past the limit is ever asked for.
  const size_t most = std::min(limit, SIZE_MAX - 1) + 1;
  // One byte beyond the size, so that a file read whole needs no second round to see its end.
  size_t capacity = static_cast<size_t>(std::min<uint64_t>(file.Size(), most - 1)) + 1;
  // Left uninitialised: the reads fill it, and only the bytes they gave are counted.
  LargeBuffer data = files.Allocate(capacity);
  size_t used = 0;
  int error = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity >= most) break;
      // The file grew since its size was taken: go on in a larger buffer.
      const size_t larger = std::min(most, capacity + std::max(capacity, kReadChunk));
      LargeBuffer grown = files.Allocate(larger);
      std::memcpy(grown.data(), data.data(), used);
      data = std::move(grown);
      capacity = larger;
    }
    size_t got = 0;
    error = file.Read(used, data.data() + used, capacity - used, got);
    if (error == EINTR) continue;
    if (error != 0 || got == 0) break;
    used += got;
  }
  out.data = std::move(data);
  out.size = used;
  return error;
}

// No offset plus length reaches past the largest field file, and the writer never makes a
// larger one, so a larger file is damaged: it is refused before any memory is taken for it, and
// a sparse file that claims gigabytes costs nothing.
void CheckFieldSize(const std::string& name, uint64_t size) {
  if (size <= kMaxFieldFileSize) return;
  throw DamagedFile(name, "it is " + std::to_string(size) + " bytes long, more than the " +
                              std::to_string(kMaxFieldFileSize) + " a field file can hold");
}

void CheckIndexSize(const std::string& name, uint64_t size) {
  if (size <= kMaxIndexSize) return;
  throw DamagedFile(name, "it is " + std::to_string(size) + " bytes long, more than the " +
                              std::to_string(kMaxRecords) + " records an index file can hold");
}

// The file's bytes, no more than `limit` of them: a larger file (one that grew while it was
// read) is refused through `check`.
void ReadOrThrow(FileSystem& files, ReadableFile& file, const std::string& name, FileBytes& bytes,
                 uint64_t limit, void (*check)(const std::string&, uint64_t)) {
  int error = 0;
  try {
    error = ReadAll(files, file, bytes, static_cast<size_t>(limit));
  } catch (const std::bad_alloc&) {
    OutOfMemory(files, name);
  }
  if (error != 0) CannotRead(files, name, error);
  check(name, bytes.size);
}

void ReadFieldOrThrow(FileSystem& files, ReadableFile& file, const std::string& name,
                      FileBytes& bytes) {
  ReadOrThrow(files, file, name, bytes, kMaxFieldFileSize, CheckFieldSize);
}

void ReadIndexOrThrow(FileSystem& files, ReadableFile& file, const std::string& name,
                      FileBytes& bytes) {
  ReadOrThrow(files, file, name, bytes, kMaxIndexSize, CheckIndexSize);
}

}  // namespace

void ReadDatabaseFile(FileSystem& files, const std::string& name, FileBytes& bytes) {
  std::unique_ptr<ReadableFile> file;
  OpenOrThrow(files, file, name);
  CheckFieldSize(name, file->Size());
  ReadFieldOrThrow(files, *file, name, bytes);
}

size_t IndexRecordCount(FileSystem& files, const std::string& index_name) {
  std::unique_ptr<ReadableFile> file;
  OpenOrThrow(files, file, index_name);
  const uint64_t size = file->Size();
  CheckIndexSize(index_name, size);
  return size / kIndexRecordSize;
}

// The work of one open on its pool, given out in order and taken back in order. First the reads
// of the pieces of the field files and of the index file, and behind them the making of the pages
// of the records' room: the OS clears every new page before it is used, and that is done here on
// the helpers rather than by the main thread's first write. Then, once the main thread has looked
// at what was read and planned the rest, for each slice of records its check and, once the main
// thread has chained that slice's records, its fill. No task waits for another or for the main
// thread, so the work always ends.
struct LoadedDatabase::Loading {
  struct Job final : Task {
    enum Kind { kRead, kPages, kCheck, kFill };
    void Run() override;

    Kind kind = kRead;
    LoadedDatabase* db = nullptr;  // not owned
    // kRead: `size` bytes of `file` from `offset` into `at`; kPages: the pages of `size` bytes
    // at `at`.
    ReadableFile* file = nullptr;  // not owned; open until every read is taken back
    size_t offset = 0;
    char* at = nullptr;  // not owned
    size_t size = 0;
    size_t got = 0;
    int error = 0;
    // kCheck, kFill: the slice, and of a fill the records of the slice that were chained.
    size_t slice = 0;
    size_t count = 0;
  };
  static constexpr int64_t kSound = -1;  // in checked: every record of the slice is sound
  static constexpr int64_t kNone = -1;   // in SliceOrder: no such record
  // Jobs out at once: every read and every page of a large open, so that the pages are made
  // while the main thread plans; more only cost memory.
  static constexpr size_t kCapacity = 256;

  // How the paths, titles and comments of one slice follow one another, for the plain fields,
  // up to its first record that fails its own checks. Each must start where the texts before it
  // end: the slice's texts claim that the texts before the slice end at `base`, which the main
  // thread compares with where they do end.
  struct SliceOrder {
    int64_t sum[kFieldCount];   // the lengths of those records
    int64_t base[kFieldCount];  // the first non-empty text's offset less the lengths before it
    int64_t first_text[kFieldCount];  // the position of that text, or kNone
    int64_t stray[kFieldCount];       // the first text whose claim differs from base, or kNone
  };

  // Gives `job` to the pool, first taking one back when the pool is full.
  void Give(Job& job) {
    if (out == pool->capacity()) Took(pool->TakeNextHelping());
    pool->Submit(job);
    ++out;
  }
  // Counts a job taken back: reads and checks come back in their order.
  void Took(Task* task) {
    --out;
    const Job& job = *static_cast<Job*>(task);
    if (job.kind == Job::kRead) ++reads_back;
    if (job.kind == Job::kCheck) {
      assert(job.slice == checks_back);
      ++checks_back;
    }
  }

  std::vector<Job> reads;
  std::vector<Job> pages;
  // The plan, fixed before any slice's job is given.
  size_t records = 0;
  size_t slices = 0;
  std::vector<Job> checks;
  std::vector<Job> fills;
  std::unique_ptr<int64_t[]> checked;          // per slice: kSound or a position
  std::unique_ptr<bool[]> unread;              // per slice: that position's text was not read
  std::unique_ptr<SliceOrder[]> order;         // per slice
  std::unique_ptr<TagRecord*[]> first_record;  // per slice, set before its fill is given
  size_t out = 0;                              // jobs given and not taken back
  size_t reads_back = 0;
  size_t checks_back = 0;

  std::unique_ptr<TaskPool> pool;  // the last member: stopped before the rest goes
};

void LoadedDatabase::Loading::Job::Run() {
  switch (kind) {
    case kRead:
      error = ReadFully(*file, offset, at, size, got);
      break;
    case kPages:
      db->files_.MakePagesWritable(at, size);
      break;
    case kCheck:
      db->CheckSlice(slice);
      break;
    case kFill:
      db->FillSlice(slice, count);
      break;
  }
}

void StoredFiles::OpenFiles(const std::string& index_file,
                            std::unique_ptr<ReadableFile> (&fields)[kFieldCount],
                            std::unique_ptr<ReadableFile>& index) {
  const std::string base = BaseNameOf(index_file);
  for (int f = 0; f < kFieldCount; ++f) {
    field_names_[f] = FieldFileName(base, f);
    OpenOrThrow(files_, fields[f], field_names_[f]);
  }
  index_name_ = IndexFileName(base);
  OpenOrThrow(files_, index, index_name_);
  for (int f = 0; f < kFieldCount; ++f) {
    file_size_[f] = fields[f]->Size();
    CheckFieldSize(field_names_[f], file_size_[f]);
  }
  CheckIndexSize(index_name_, index->Size());
}

void StoredFiles::ReferencedEnds(size_t from, uint64_t (&ends)[kFieldCount]) const {
  for (uint64_t& end : ends) end = 0;
  for (size_t p = from, count = RecordCount(); p < count; ++p) {
    const IndexRecord record = ReadIndexRecord(records_.data() + p * kIndexRecordSize);
    for (int f = 0; f < kFieldCount; ++f) {
      const int64_t offset = record.Offsets[f];
      const int64_t length = record.Lengths[f];
      const uint64_t end = static_cast<uint64_t>(offset + length);
      if (length > 0 && offset >= 0 && end <= file_size_[f] && end > ends[f]) ends[f] = end;
    }
  }
}

StoredDatabase::StoredDatabase(FileSystem& files, const std::string& index_file)
    : StoredFiles(files) {
  std::unique_ptr<ReadableFile> fields[kFieldCount];
  std::unique_ptr<ReadableFile> index_file_;
  OpenFiles(index_file, fields, index_file_);
  // What is left of the memory the open needs, beyond the files' bytes and the records, is
  // small: the records' file is the one the user is told of.
  try {
    // The index first, and then of each field file only what its records reference: a plain
    // file up to the end of the last text inside it, a group file whole (its table stands at its
    // end) when any record names a group there.
    ReadIndexOrThrow(files_, *index_file_, index_name_, index_);
    index_size_ = index_.size;
    records_ = index_.view().substr(0, RecordCount() * kIndexRecordSize);
    uint64_t want[kFieldCount];
    ReferencedEnds(0, want);
    for (int f = 0; f < kFieldCount; ++f) {
      if (IsGroupField(f) && want[f] > 0) want[f] = kWholeFile;
    }
    size_t room[kFieldCount];
    ReadFieldFiles(fields, 0, 0, want, room);
    for (int64_t& end : damage_ends_) end = 0;
    ReadGroupTables();
    sound_records_ = SoundRecords(0, RecordCount(), damage_ends_);
  } catch (const std::bad_alloc&) {
    OutOfMemory(files_, index_name_);
  }
}

LoadedDatabase::LoadedDatabase(FileSystem& files, const std::string& index_file)
    : StoredFiles(files) {
  std::unique_ptr<ReadableFile> index_file_;
  OpenFiles(index_file, field_files_, index_file_);
  try {
    ReadFiles(*index_file_);
  } catch (const std::bad_alloc&) {
    OutOfMemory(files_, index_name_);
  }
}

LoadedDatabase::~LoadedDatabase() {
  if (loading_ && loading_->pool) loading_->pool->Stop();
}

void StoredFiles::ReadFieldFiles(std::unique_ptr<ReadableFile> (&files)[kFieldCount],
                                 size_t record_room, size_t index_bytes,
                                 const uint64_t (&want)[kFieldCount], size_t (&room)[kFieldCount]) {
  // One buffer for all six files, so that a large database costs few page faults. A file read
  // to its end gets one byte more than its size, so that it is seen to have ended; of the others
  // only the bytes wanted are read. The sizes are taken once: the reads that fill the buffer keep
  // to them, however the files change meanwhile. Memory the OS cannot give beside the
  // `index_bytes` of the index file is refused before any is taken, naming the file that takes
  // most of it: a sparse file costs nothing on the disk, and the OS would grant the memory only
  // to kill the program once its pages are used.
  size_t total = 0;
  size_t need = 0;
  const std::string* largest = &index_name_;
  size_t largest_size = 0;
  bool fits = !__builtin_mul_overflow(record_room, sizeof(TagRecord), &total) &&
              !__builtin_add_overflow(total, index_bytes, &largest_size);
  for (int f = 0; f < kFieldCount; ++f) {
    const uint64_t size = file_size_[f];
    to_end_[f] = want[f] >= size;
    room[f] = static_cast<size_t>(to_end_[f] ? size + 1 : want[f]);
    if (room[f] > largest_size) {
      largest = &field_names_[f];
      largest_size = room[f];
    }
    fits = fits && !__builtin_add_overflow(total, room[f], &total);
  }
  fits = fits && !__builtin_add_overflow(total, index_bytes, &need) &&
         need <= files_.AvailableMemory();
  if (!fits) OutOfMemory(files_, *largest);
  try {
    texts_ = files_.Allocate(total);
  } catch (const std::bad_alloc&) {
    OutOfMemory(files_, *largest);
  }
  record_room_ = record_room;
  if (record_room > 0) return;  // the open reads them in pieces
  char* at = texts_.data();
  for (int f = 0; f < kFieldCount; ++f) {
    size_t got = 0;
    if (const int error = ReadFully(*files[f], 0, at, room[f], got)) {
      CannotRead(files_, field_names_[f], error);
    }
    TakeFieldBytes(f, *files[f], at, got, room[f]);
    at += room[f];
  }
}

void StoredFiles::TakeFieldBytes(int f, ReadableFile& file, char* at, size_t got, size_t room) {
  if (got < room) {
    // The file ended there, before the bytes asked for: it holds no more.
    field_bytes_[f] = {at, got};
    field_size_[f] = got;
  } else if (!to_end_[f]) {
    // Read in part: the bytes after those held are there, by the file's size, but unread.
    field_bytes_[f] = {at, got};
    field_size_[f] = static_cast<size_t>(file_size_[f]);
  } else {
    // The file grew since its size was taken: read it again, whole.
    ReadFieldOrThrow(files_, file, field_names_[f], regrown_[f]);
    field_bytes_[f] = regrown_[f].view();
    field_size_[f] = regrown_[f].size;
  }
}

// What the open reads of each field file before any record is checked: a plain file up to where
// the last record's text ends, which in a database this program wrote is all of it and all that
// its records reference; a group file whole, its table standing at its end, unless there is no
// record at all. A record that references more is found by its check, and the rest is read then
// (ReadReferenced): so a file far larger than its records reference costs what they do.
void LoadedDatabase::WantedBytes(ReadableFile& index, uint64_t index_size,
                                 uint64_t (&want)[kFieldCount]) {
  const uint64_t records = index_size / kIndexRecordSize;
  for (int f = 0; f < kFieldCount; ++f) want[f] = records > 0 && IsGroupField(f) ? kWholeFile : 0;
  if (records == 0) return;
  char last[kIndexRecordSize];
  size_t got = 0;
  if (const int error =
          ReadFully(index, (records - 1) * kIndexRecordSize, last, sizeof last, got)) {
    CannotRead(files_, index_name_, error);
  }
  if (got < sizeof last) {
    // The index file shrank since its size was taken: what it holds now is read as it is.
    for (uint64_t& w : want) w = kWholeFile;
    return;
  }
  const IndexRecord record = ReadIndexRecord(last);
  for (int f = 0; f < kFieldCount; ++f) {
    if (IsGroupField(f) || record.Offsets[f] < 0 || record.Lengths[f] < 0) continue;
    want[f] = static_cast<uint64_t>(int64_t{record.Offsets[f]} + record.Lengths[f]);
  }
}

void LoadedDatabase::ReadFiles(ReadableFile& index) {
  const uint64_t index_size = index.Size();
  CheckIndexSize(index_name_, index_size);
  const size_t index_room = index_size + 1;
  // Room for one record more than the index file holds: the cursor record is the store's own.
  const size_t record_room = std::max<size_t>(index_room / kIndexRecordSize, 1);
  uint64_t want[kFieldCount];
  WantedBytes(index, index_size, want);
  size_t room[kFieldCount];
  ReadFieldFiles(field_files_, record_room, index_room, want, room);
  try {
    index_pieces_ = files_.Allocate(index_room);
  } catch (const std::bad_alloc&) {
    OutOfMemory(files_, index_name_);
  }

  loading_ = std::make_unique<Loading>();
  // The pool's reads are all taken back before anything can throw; stopped here all the same,
  // so that no task outlives the index file on the caller's stack.
  try {
    ReadAndPlan(index, room, index_room);
  } catch (...) {
    if (loading_->pool) loading_->pool->Stop();
    throw;
  }
}

void LoadedDatabase::ReadAndPlan(ReadableFile& index, const size_t (&room)[kFieldCount],
                                 size_t index_room) {
  Loading& l = *loading_;
  // Pieces end on large-page boundaries of their buffer, so that two threads seldom meet on one
  // page; a buffer from the heap is read as one piece per file, on this thread.
  auto add_reads = [&l](ReadableFile& file, const LargeBuffer& buffer, char* at, size_t size) {
    const size_t first = l.reads.size();
    for (size_t offset = 0; offset < size;) {
      size_t end = size;
      if (buffer.mapped()) {
        const size_t in_buffer = static_cast<size_t>(at + offset - buffer.data());
        end = std::min(size, offset + (in_buffer / kFillPiece + 1) * kFillPiece - in_buffer);
      }
      Loading::Job read;
      read.file = &file;
      read.offset = offset;
      read.at = at + offset;
      read.size = end - offset;
      l.reads.push_back(read);
      offset = end;
    }
    return first;
  };
  size_t first_read[kFieldCount + 2];
  char* at = texts_.data() + record_room_ * sizeof(TagRecord);
  for (int f = 0; f < kFieldCount; ++f) {
    first_read[f] = add_reads(*field_files_[f], texts_, at, room[f]);
    at += room[f];
  }
  char* const index_bytes = index_pieces_.data();
  first_read[kFieldCount] = add_reads(index, index_pieces_, index_bytes, index_room);
  first_read[kFieldCount + 1] = l.reads.size();
  // Without helpers every task runs on this thread as it is taken back.
  l.pool = files_.Pools().Start(
      texts_.mapped() ? HelperCount(files_, index_room / kIndexRecordSize) : 0, Loading::kCapacity);
  for (Loading::Job& r : l.reads) l.Give(r);
  if (texts_.mapped()) {
    const size_t room = record_room_ * sizeof(TagRecord);
    for (size_t from = 0; from < room; from += kFillPiece) {
      Loading::Job pages;
      pages.kind = Loading::Job::kPages;
      pages.db = this;
      pages.at = texts_.data() + from;
      pages.size = std::min(kFillPiece, room - from);
      l.pages.push_back(pages);
    }
    for (Loading::Job& p : l.pages) l.Give(p);
  }
  // The pages are taken back later, behind the reads.
  while (l.reads_back < l.reads.size()) l.Took(l.pool->TakeNextHelping());

  // A file's bytes are its pieces up to the first that the file's end cut short.
  auto bytes_read = [this, &l, &first_read](int file, const std::string& name) {
    size_t got = 0;
    bool ended = false;
    for (size_t j = first_read[file]; j < first_read[file + 1] && !ended; ++j) {
      const Loading::Job& r = l.reads[j];
      if (r.error != 0) CannotRead(files_, name, r.error);
      got += r.got;
      ended = r.got < r.size;
    }
    return got;
  };
  at = texts_.data() + record_room_ * sizeof(TagRecord);
  for (int f = 0; f < kFieldCount; ++f) {
    TakeFieldBytes(f, *field_files_[f], at, bytes_read(f, field_names_[f]), room[f]);
    at += room[f];
  }
  const size_t got = bytes_read(kFieldCount, index_name_);
  if (got < index_room) {
    index_size_ = got;
    records_ = std::string_view(index_bytes, RecordCount() * kIndexRecordSize);
  } else {
    // The index file grew since its size was taken: read it again, whole.
    index_pieces_ = LargeBuffer();
    ReadIndexOrThrow(files_, index, index_name_, index_);
    index_size_ = index_.size;
    records_ = index_.view().substr(0, RecordCount() * kIndexRecordSize);
  }
  PlanLoading();
}

void LoadedDatabase::PlanLoading() {
  Loading& l = *loading_;
  l.records = RecordCount();
  ReadGroupTables();
  const size_t slices = (l.records + kSliceRecords - 1) / kSliceRecords;
  l.checks.resize(slices);
  l.fills.resize(slices);
  for (size_t s = 0; s < slices; ++s) {
    l.checks[s].db = l.fills[s].db = this;
    l.checks[s].slice = l.fills[s].slice = s;
    l.checks[s].kind = Loading::Job::kCheck;
    l.fills[s].kind = Loading::Job::kFill;
  }
  l.checked.reset(new int64_t[slices]);
  l.unread.reset(new bool[slices]);
  l.order.reset(new Loading::SliceOrder[slices]);
  l.first_record.reset(new TagRecord*[slices]);
  l.slices = slices;
}

void LoadedDatabase::FillSlice(size_t s, size_t count) {
  TagRecord* r = loading_->first_record[s];
  for (size_t p = s * kSliceRecords, end = p + count; p < end; ++p) {
    FillTrack(p, *r);
    r = r->Next;
  }
}

void LoadedDatabase::CheckSlice(size_t s) {
  Loading& l = *loading_;
  Loading::SliceOrder& o = l.order[s];
  for (int f = 0; f < kFieldCount; ++f) {
    o.sum[f] = 0;
    o.base[f] = 0;
    o.first_text[f] = Loading::kNone;
    o.stray[f] = Loading::kNone;
  }
  int64_t bad = Loading::kSound;
  bool unread = false;
  const size_t end = std::min(l.records, (s + 1) * kSliceRecords);
  GroupCursor cursors[kFieldCount];
  for (size_t p = s * kSliceRecords; p < end; ++p) {
    const IndexRecord record = ReadIndexRecord(records_.data() + p * kIndexRecordSize);
    if (const RecordFault fault = CheckRecord(record, nullptr, cursors);
        fault.kind != RecordFault::kSound) {
      bad = static_cast<int64_t>(p);
      unread = fault.kind == RecordFault::kUnread;
      break;
    }
    for (int f = 0; f < kFieldCount; ++f) {
      if (IsGroupField(f)) continue;
      const int64_t length = record.Lengths[f];
      if (length > 0) {
        const int64_t claim = record.Offsets[f] - o.sum[f];
        if (o.first_text[f] == Loading::kNone) {
          o.base[f] = claim;
          o.first_text[f] = static_cast<int64_t>(p);
        } else if (claim != o.base[f] && o.stray[f] == Loading::kNone) {
          o.stray[f] = static_cast<int64_t>(p);
        }
      }
      o.sum[f] += length;
    }
  }
  l.checked[s] = bad;
  l.unread[s] = unread;
}

void LoadedDatabase::ReadReferenced(size_t from, CatalogStore& store) {
  uint64_t ends[kFieldCount];
  ReferencedEnds(from, ends);
  for (int f = 0; f < kFieldCount; ++f) {
    if (to_end_[f] || ends[f] <= field_bytes_[f].size()) continue;
    // Read again from the start, so that the texts stay one block; the records before keep
    // theirs in the bytes read first.
    const size_t need = static_cast<size_t>(ends[f]);
    if (need > files_.AvailableMemory()) OutOfMemory(files_, field_names_[f]);
    LargeBuffer bytes;
    try {
      bytes = files_.Allocate(need);
    } catch (const std::bad_alloc&) {
      OutOfMemory(files_, field_names_[f]);
    }
    size_t got = 0;
    if (const int error = ReadFully(*field_files_[f], 0, bytes.data(), need, got)) {
      CannotRead(files_, field_names_[f], error);
    }
    field_bytes_[f] = {bytes.data(), got};
    if (got < need) field_size_[f] = got;  // it shrank: what is beyond is outside it now
    const size_t taken = bytes.taken();
    store.Adopt(std::make_shared<LargeBuffer>(std::move(bytes)), taken);
  }
  // A group file is read in part only when the index file gained its first records while it was
  // read: its table is found again in what is held now.
  ReadGroupTables();
}

void LoadedDatabase::AppendAll(TagList& list) {
  try {
    AppendChecked(list);
  } catch (const std::bad_alloc&) {
    OutOfMemory(files_, index_name_);
  }
}

void LoadedDatabase::AppendChecked(TagList& list) {
  assert(loading_);
  Loading& l = *loading_;
  // Stops the pool when this throws, before the records the fills write to can go.
  struct StopOnThrow {
    TaskPool& pool;
    ~StopOnThrow() {
      if (std::uncaught_exceptions() > 0) pool.Stop();
    }
  } stop_on_throw{*l.pool};
  int64_t first_bad = -1;
  int64_t ends[kFieldCount] = {};  // where the plain fields' texts before the slice end
  size_t next_check = 0;
  bool read_referenced = false;
  for (size_t s = 0; s < l.slices; ++s) {
    // Checks are given ahead, up to half the pool, so that the helpers check and make pages
    // while this thread chains.
    while (next_check < l.slices && l.out < l.pool->capacity() / 2) {
      l.Give(l.checks[next_check++]);
    }
    while (l.checks_back <= s) {
      if (next_check <= s) l.Give(l.checks[next_check++]);
      l.Took(l.pool->TakeNext());
    }
    int64_t bad = l.checked[s];
    const Loading::SliceOrder& o = l.order[s];
    for (int f = 0; f < kFieldCount; ++f) {
      if (IsGroupField(f) || o.first_text[f] == Loading::kNone) continue;
      const int64_t stray = o.base[f] != ends[f] ? o.first_text[f] : o.stray[f];
      if (stray != Loading::kNone && (bad < 0 || stray < bad)) bad = stray;
    }
    if (bad >= 0 && bad == l.checked[s] && l.unread[s] && !read_referenced) {
      // A text inside its file beyond the bytes read: once every job is back, what the records
      // from this slice on reference is read, and their checks are made again.
      while (l.out > 0) l.Took(l.pool->TakeNextHelping());
      ReadReferenced(s * kSliceRecords, *list.Store);
      read_referenced = true;
      next_check = l.checks_back = s;
      --s;  // this slice again
      continue;
    }
    if (bad < 0) {
      for (int f = 0; f < kFieldCount; ++f) ends[f] += o.sum[f];
    }
    const size_t start = s * kSliceRecords;
    const size_t end =
        bad >= 0 ? static_cast<size_t>(bad) : std::min(l.records, start + kSliceRecords);
    l.first_record[s] = list.Current;
    for (size_t p = start; p < end; ++p) AppendCursorRecord(list);
    l.fills[s].count = end - start;
    l.Give(l.fills[s]);
    if (bad >= 0) {
      first_bad = bad;
      // Where the texts before the damaged record end, for its message.
      SoundRecords(start, static_cast<size_t>(bad), ends);
      break;
    }
    if (next_check < l.slices) l.Give(l.checks[next_check++]);
  }
  // Every fill has been given: this thread takes back the rest, and runs what no helper has
  // started.
  while (l.out > 0) l.Took(l.pool->TakeNextHelping());
  if (first_bad >= 0) ThrowDamaged(static_cast<size_t>(first_bad), ends);
  CheckWhole();
}

void StoredFiles::CheckWhole() const {
  if (index_size_ % kIndexRecordSize == 0) return;
  throw DamagedFile(index_name_, "record " + std::to_string(RecordCount()) + " is cut short (" +
                                     std::to_string(index_size_) +
                                     " bytes is not a multiple of 60)");
}

namespace {

// The errors of a damaged record, kept out of the way of the checks, which the open makes six
// times a record.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowBadLength(const std::string& index_name,
                                                           size_t position, int64_t length,
                                                           const std::string& field_name) {
  throw DamagedFile(index_name, "record " + std::to_string(position) + " gives the length " +
                                    std::to_string(length) + " for \"" + field_name + "\"");
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowOutside(const std::string& field_name,
                                                         size_t position, int64_t offset,
                                                         int64_t length, size_t size) {
  throw DamagedFile(field_name, "the text of record " + std::to_string(position) + " (offset " +
                                    std::to_string(offset) + ", length " + std::to_string(length) +
                                    ") lies outside its " + std::to_string(size) + " bytes");
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowUnlisted(const std::string& field_name,
                                                          size_t position, int64_t offset,
                                                          int64_t length) {
  throw DamagedFile(field_name, "the text of record " + std::to_string(position) + " (offset " +
                                    std::to_string(offset) + ", length " + std::to_string(length) +
                                    ") is not one of the names that its group table lists");
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowStray(const std::string& field_name,
                                                       size_t position, int64_t offset,
                                                       int64_t length, int64_t end) {
  throw DamagedFile(field_name, "the text of record " + std::to_string(position) + " (offset " +
                                    std::to_string(offset) + ", length " + std::to_string(length) +
                                    ") does not start where the texts before it end (offset " +
                                    std::to_string(end) + ")");
}

}  // namespace

// The checks of one record. Its lengths are not negative; a text that takes bytes (an empty one
// takes none, whatever its offset says) lies inside its field file; given `ends`, where the plain
// fields' texts before it end, a path, title or comment starts there, as the writer puts them one
// after another in record order, so that the texts of all records together are never longer than
// their files (without `ends` the caller follows that order itself); and a group text is one of
// the names that its file's table lists. A sound record costs the checks of all six fields
// together and the group cursors' comparisons; only one that fails is looked at again, field by
// field, for the first check it fails.
inline StoredFiles::RecordFault StoredFiles::CheckRecord(
    const IndexRecord& record, const int64_t* ends, GroupCursor (&cursors)[kFieldCount]) const {
  const auto fault_of = [this, &record, ends](int f) {
    const int64_t offset = record.Offsets[f];
    const int64_t length = record.Lengths[f];
    if (length < 0) return RecordFault::kBadLength;
    if (length == 0) return RecordFault::kSound;
    if (offset < 0 || offset + length > static_cast<int64_t>(field_bytes_[f].size())) {
      return offset < 0 || offset + length > static_cast<int64_t>(field_size_[f])
                 ? RecordFault::kOutside
                 : RecordFault::kUnread;
    }
    if (ends != nullptr && !IsGroupField(f) && offset != ends[f]) return RecordFault::kStray;
    return RecordFault::kSound;
  };
  bool sound = true;
  for (int f = 0; f < kFieldCount; ++f) sound &= fault_of(f) == RecordFault::kSound;
  if (sound && GroupsAreListed(record, cursors)) [[likely]] {
    return {};
  }
  for (int f = 0; f < kFieldCount; ++f) {
    if (const RecordFault::Kind kind = fault_of(f); kind != RecordFault::kSound) return {kind, f};
  }
  for (int f : {kArtistField, kAlbumField, kGenreField}) {
    GroupCursor fresh;
    if (record.Lengths[f] != 0 && !GroupIsListed(f, record.Offsets[f], record.Lengths[f], fresh)) {
      return {RecordFault::kUnlisted, f};
    }
  }
  return {};
}

void StoredFiles::ThrowDamaged(size_t position, const int64_t (&ends)[kFieldCount]) const {
  assert(position < RecordCount());
  const IndexRecord record = ReadIndexRecord(records_.data() + position * kIndexRecordSize);
  GroupCursor cursors[kFieldCount];
  const RecordFault fault = CheckRecord(record, ends, cursors);
  const int f = fault.field;
  const int64_t offset = record.Offsets[f];
  const int64_t length = record.Lengths[f];
  switch (fault.kind) {
    case RecordFault::kBadLength:
      ThrowBadLength(index_name_, position, length, field_names_[f]);
    case RecordFault::kOutside:
      ThrowOutside(field_names_[f], position, offset, length, field_size_[f]);
    case RecordFault::kStray:
      ThrowStray(field_names_[f], position, offset, length, ends[f]);
    case RecordFault::kUnlisted:
      ThrowUnlisted(field_names_[f], position, offset, length);
    case RecordFault::kUnread:  // never given: the bytes are read before the damage is told
    case RecordFault::kSound:
      break;
  }
  assert(false && "a record found damaged passes its checks");
  std::abort();
}

// The records from `from` on, before `to`, that pass CheckRecord one after another, `ends` being
// where the plain texts before `from` end; `ends` then holds where they end before the first
// record that fails, whose position is returned (`to` when all pass).
size_t StoredFiles::SoundRecords(size_t from, size_t to, int64_t (&ends)[kFieldCount]) const {
  GroupCursor cursors[kFieldCount];
  for (size_t p = from; p < to; ++p) {
    const IndexRecord record = ReadIndexRecord(records_.data() + p * kIndexRecordSize);
    if (CheckRecord(record, ends, cursors).kind != RecordFault::kSound) return p;
    for (int f = 0; f < kFieldCount; ++f) {
      if (!IsGroupField(f)) ends[f] += record.Lengths[f];
    }
  }
  return to;
}

// A group text must be one of the names its file's table lists, and the names the table gives
// must lie one after another inside the entries: so two records' texts are the same bytes or
// none in common, and all distinct texts together are never longer than the file. Without that,
// records naming overlapping windows of one long text would multiply the work of everything that
// converts or compares them.
void StoredFiles::ReadGroupTables() {
  for (int f = 0; f < kFieldCount; ++f) {
    tables_[f] = {};
    if (!IsGroupField(f)) continue;
    const std::string_view bytes = field_bytes_[f];
    const GroupTableFrame frame = FindGroupTable(bytes);
    if (frame.fault != GroupTableFrame::kSound) continue;
    const size_t table_start = static_cast<size_t>(frame.start);
    const char* pairs = bytes.data() + table_start;
    const size_t count = static_cast<size_t>(frame.pair_count);
    uint64_t end = 0;  // where the name before ends
    bool sound = true;
    for (size_t i = 0; i < count && sound; ++i) {
      const uint64_t offset = ReadWord(pairs + i * kGroupTablePairSize);
      const uint64_t length = ReadWord(pairs + i * kGroupTablePairSize + kWordSize);
      sound = offset >= end && length > 0 && offset + length <= table_start;
      end = offset + length;
    }
    if (sound) tables_[f] = {pairs, count};
  }
}

// Whether (offset, length) is one of the pairs of field `field`'s table, whose offsets ascend.
// The records of one name mostly stand together, and a new name is mostly the next of the
// table, which lists names in the order they first occur: the pair found last and the one after
// it are tried before a search.
bool StoredFiles::GroupIsListed(int field, int64_t offset, int64_t length,
                                GroupCursor& cursor) const {
  // Texts met before in this walk, by a hash of their offset: a name that comes back (the
  // artists of a compilation, a genre) costs no search.
  const uint32_t slot =
      (static_cast<uint32_t>(offset) * 0x9E3779B1U) >> (32 - GroupCursor::kSeenBits);
  if (cursor.seen_offset[slot] == static_cast<uint64_t>(offset) + 1 &&
      cursor.seen_length[slot] == static_cast<uint64_t>(length)) {
    cursor.offset = offset;
    cursor.length = length;
    return true;
  }
  const char* const pairs = tables_[field].pairs;
  const size_t count = tables_[field].count;
  auto offset_of = [pairs](size_t i) -> int64_t {
    return ReadWord(pairs + i * kGroupTablePairSize);
  };
  size_t at = cursor.hint + 1;
  if (at >= count || offset_of(at) != offset) {
    size_t low = 0, high = count;
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (offset_of(mid) < offset) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    at = low;
    if (at >= count || offset_of(at) != offset) return false;
  }
  if (static_cast<int64_t>(ReadWord(pairs + at * kGroupTablePairSize + kWordSize)) != length) {
    return false;
  }
  cursor.offset = offset;
  cursor.length = length;
  cursor.hint = at;
  cursor.seen_offset[slot] = static_cast<uint64_t>(offset) + 1;
  cursor.seen_length[slot] = static_cast<uint64_t>(length);
  return true;
}

// The same text as the record before it costs two comparisons.
inline bool StoredFiles::GroupsAreListed(const IndexRecord& record,
                                         GroupCursor (&cursors)[kFieldCount]) const {
  for (int f : {kArtistField, kAlbumField, kGenreField}) {
    const int64_t offset = record.Offsets[f];
    const int64_t length = record.Lengths[f];
    if ((offset == cursors[f].offset && length == cursors[f].length) || length == 0) continue;
    if (!GroupIsListed(f, offset, length, cursors[f])) return false;
  }
  return true;
}

// Field `f`'s text of a record that CheckedRecord has passed.
inline std::string_view StoredFiles::Text(const IndexRecord& record, int f) const {
  if (record.Lengths[f] == 0) return {};
  return {field_bytes_[f].data() + record.Offsets[f], static_cast<size_t>(record.Lengths[f])};
}

// Record `position`'s texts and numbers into `track`, the record having passed its checks.
inline void StoredFiles::FillTrack(size_t position, TagRecord& track) const {
  const IndexRecord record = ReadIndexRecord(records_.data() + position * kIndexRecordSize);
  track.Path = Text(record, kPathField);
  track.Title = Text(record, kTitleField);
  track.Artist = Text(record, kArtistField);
  track.Album = Text(record, kAlbumField);
  track.Comment = Text(record, kCommentField);
  track.Genre = Text(record, kGenreField);
  track.Track = record.Track;
  track.Year = record.Year;
}

void StoredDatabase::ReadRecord(size_t position, IndexRecord& record,
                                std::string_view (&texts)[kFieldCount]) const {
  assert(position < RecordCount());
  if (position >= sound_records_) ThrowDamaged(sound_records_, damage_ends_);
  record = ReadIndexRecord(records_.data() + position * kIndexRecordSize);
  for (int f = 0; f < kFieldCount; ++f) texts[f] = Text(record, f);
}

void LoadedDatabase::HandTextsTo(CatalogStore& store) {
  // The bytes stay where they are: only their owner changes, so the views remain good.
  void* const records = texts_.data();
  const size_t room = record_room_;
  const size_t size = texts_.taken();
  store.Adopt(std::make_shared<LargeBuffer>(std::move(texts_)), size);
  if (room > 0) store.PlaceRecords(records, room);
  record_room_ = 0;
  for (FileBytes& regrown : regrown_) {
    if (regrown.size == 0) continue;
    auto buffer = std::make_shared<LargeBuffer>(std::move(regrown.data));
    regrown.size = 0;
    const size_t regrown_size = buffer->taken();
    store.Adopt(std::move(buffer), regrown_size);
  }
}

}  // namespace ct
