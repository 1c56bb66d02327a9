#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/iface/file_system.h"
#include "CT/indexdb/index_format.h"

namespace ct {

// Reads the whole field file `name` into `bytes` through `files`. Throws ct::Error "Cannot open
// file ..." when it cannot be opened, "Cannot read file ..." when reading fails or its memory
// cannot be had, "Damaged database file ..." when it is larger than a field file can be.
void ReadDatabaseFile(FileSystem& files, const std::string& name, FileBytes& bytes);

// The number of whole records that the index file `index_name` holds now, found from its size.
// Throws ct::Error "Cannot open file ..." when it cannot be opened, "Damaged database file ..."
// when it is larger than an index file can be.
size_t IndexRecordCount(FileSystem& files, const std::string& index_name);

// The seven files of one database, read into memory as far as its records reference them, and
// the checks of its records: no text or number is ever taken from bytes that were not read from
// its file, and a file far larger than its records reference costs what they do. The two ways of
// reading a database build on it: StoredDatabase reads chosen records, LoadedDatabase appends them
// all to a catalogue.
class StoredFiles {
 public:
  StoredFiles(const StoredFiles&) = delete;
  StoredFiles& operator=(const StoredFiles&) = delete;

  // The number of whole records of the index file.
  size_t RecordCount() const { return index_size_ / kIndexRecordSize; }
  // Throws the error for a last record cut short when the index file's size is not a multiple
  // of 60; does nothing otherwise.
  void CheckWhole() const;

  const std::string& index_name() const { return index_name_; }

 protected:
  explicit StoredFiles(FileSystem& files) : files_(files) {}
  ~StoredFiles() = default;

  // Opens the six field files in field-number order, then the index file, of the database whose
  // index file is `index_file` (its last six characters dropped give the base name), into
  // `fields` and `index`; all seven are open before any is read. Throws ct::Error "Cannot open
  // file ..." naming the first that cannot be opened (those opened are closed again), "Damaged
  // database file ..." for a file larger than the format can address.
  void OpenFiles(const std::string& index_file,
                 std::unique_ptr<ReadableFile> (&fields)[kFieldCount],
                 std::unique_ptr<ReadableFile>& index);
  // Reads of each field file its first `want` bytes (kWholeFile or more: all of it) into one
  // buffer, after room for `record_room` records, into `room` the bytes of the buffer each file
  // takes; the reads themselves are left to the caller when `record_room` is not 0.
  static constexpr uint64_t kWholeFile = UINT64_MAX;
  void ReadFieldFiles(std::unique_ptr<ReadableFile> (&files)[kFieldCount], size_t record_room,
                      size_t index_bytes, const uint64_t (&want)[kFieldCount],
                      size_t (&room)[kFieldCount]);
  // Takes the `got` bytes read at `at` into the `room` given to field file `f` as its bytes.
  void TakeFieldBytes(int f, ReadableFile& file, char* at, size_t got, size_t room);
  // Where the texts of the records from `from` on end in each field file, at most: the furthest
  // byte of a text that lies inside its file; 0 for a file that no record's text lies in.
  void ReferencedEnds(size_t from, uint64_t (&ends)[kFieldCount]) const;
  // Where a walk over the records stands in a group field's table: the text found listed last.
  struct GroupCursor {
    static constexpr int kSeenBits = 7;
    int64_t offset = -1;
    int64_t length = 0;
    size_t hint = 0;  // its pair
    // Texts found listed before, each offset plus one (0: none) and its length, by a hash.
    uint64_t seen_offset[size_t{1} << kSeenBits] = {};
    uint64_t seen_length[size_t{1} << kSeenBits] = {};
  };
  bool GroupsAreListed(const IndexRecord& record, GroupCursor (&cursors)[kFieldCount]) const;
  bool GroupIsListed(int field, int64_t offset, int64_t length, GroupCursor& cursor) const;
  void ReadGroupTables();
  // What CheckRecord found of one record: the first check it fails, field by field and then the
  // group fields' tables, and the field; kSound when it passes them all.
  struct RecordFault {
    // kUnread: a text inside its file, but beyond the bytes of it that were read.
    enum Kind : uint8_t { kSound, kBadLength, kOutside, kUnread, kStray, kUnlisted };
    Kind kind = kSound;
    int field = 0;
  };
  RecordFault CheckRecord(const IndexRecord& record, const int64_t* ends,
                          GroupCursor (&cursors)[kFieldCount]) const;
  size_t SoundRecords(size_t from, size_t to, int64_t (&ends)[kFieldCount]) const;
  [[noreturn]] void ThrowDamaged(size_t position, const int64_t (&ends)[kFieldCount]) const;
  void FillTrack(size_t position, TagRecord& track) const;
  std::string_view Text(const IndexRecord& record, int f) const;

  FileSystem& files_;
  std::string field_names_[kFieldCount];
  std::string index_name_;
  // The field files' bytes one after another, after the room for records; a field file that
  // grew while it was read is read again whole into a buffer of its own.
  LargeBuffer texts_;
  size_t record_room_ = 0;  // records that fit at the start of texts_
  FileBytes regrown_[kFieldCount];
  // The field files' bytes, wherever they are held: from each file's start, all of it or as much
  // as its records reference.
  std::string_view field_bytes_[kFieldCount];
  uint64_t file_size_[kFieldCount] = {};       // as the files were opened
  size_t field_size_[kFieldCount] = {};        // the bytes each holds, whether read or not
  bool to_end_[kFieldCount] = {};              // read to its end
  FileBytes index_;                            // the whole index file, when read as one
  std::string_view records_;                   // the whole records
  size_t index_size_ = 0;                      // bytes read from the index file
  // Per group field: the pairs of its file's table, when the names they give lie one after
  // another inside the entries; else none, and no record's text of that field is taken.
  struct GroupTable {
    const char* pairs = nullptr;  // not owned: in field_bytes_
    size_t count = 0;
  };
  GroupTable tables_[kFieldCount];
};

// A database read for chosen records: the index file read whole first, then of each field file
// what the records reference (ReferencedEnds; a group file whole, for its table).
class StoredDatabase : public StoredFiles {
 public:
  // Opens the seven files (OpenFiles) through `files` and reads them. Throws what OpenFiles
  // throws, "Cannot read file ..." for a failed read or memory that cannot be had, and "Damaged
  // database file ..." for a file larger than the format can address, before its memory is taken.
  StoredDatabase(FileSystem& files, const std::string& index_file);

  // Record `position` (below RecordCount) and its six texts, which point into the field files'
  // bytes. Throws ct::Error naming the file and the position when a length is negative, a text
  // does not lie inside its field file, or a path, title or comment does not start where those
  // of the records before it end; a record after a damaged one throws the damaged one's error.
  void ReadRecord(size_t position, IndexRecord& record,
                  std::string_view (&texts)[kFieldCount]) const;

 private:
  // The records before the first damaged one, and where the paths, titles and comments before
  // that one end.
  size_t sound_records_ = 0;
  int64_t damage_ends_[kFieldCount] = {};
};

// A database read for an open, which appends every record to a catalogue: the memory of the texts
// also has room for as many records as the index file held when it was opened, and a large
// database is read on a pool of the file system's, which stays for AppendAll. The field files are
// read as far as the last record's texts end (WantedBytes), and further when a record's check
// finds a text beyond (ReadReferenced).
class LoadedDatabase : public StoredFiles {
 public:
  // Opens the seven files (OpenFiles) and reads them, throwing what StoredDatabase's
  // constructor throws.
  LoadedDatabase(FileSystem& files, const std::string& index_file);
  ~LoadedDatabase();

  // Gives the field files' bytes to `store`, so that the records' texts live as long as the store
  // does, and the room made for the records, where the store places its next ones. This object
  // then reads from the store's bytes and must not be used once the store is released or
  // destroyed.
  void HandTextsTo(CatalogStore& store);

  // Once, after HandTextsTo: appends every record, in order, to `list` (which HandTextsTo's store
  // holds) with AppendCursorRecord, as StoredDatabase::ReadRecord and AppendCursorRecord would
  // one by one; the records are checked first and filled on the pool. Throws what ReadRecord throws
  // for the first damaged record, the records before it staying in `list`, then what CheckWhole
  // throws.
  void AppendAll(TagList& list);

 private:
  struct Loading;

  void WantedBytes(ReadableFile& index, uint64_t index_size, uint64_t (&want)[kFieldCount]);
  void ReadFiles(ReadableFile& index);
  void ReadAndPlan(ReadableFile& index, const size_t (&room)[kFieldCount], size_t index_room);
  // Reads, of the field files read in part, what the records from `from` on reference, into
  // memory that `store` keeps.
  void ReadReferenced(size_t from, CatalogStore& store);
  void PlanLoading();
  void CheckSlice(size_t slice);
  void FillSlice(size_t slice, size_t count);
  void AppendChecked(TagList& list);

  // Open until this goes: a file read in part may be read further.
  std::unique_ptr<ReadableFile> field_files_[kFieldCount];
  LargeBuffer index_pieces_;          // the index file read in pieces, unless it grew meanwhile
  std::unique_ptr<Loading> loading_;  // the work given to the pool
};

}  // namespace ct
