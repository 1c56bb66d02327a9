#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/iface/task_pool.h"
#include "CT/indexdb/index_format.h"
#include "platform/posix_file_io.h"

namespace ct {

// Reads the whole field file `name` into `bytes`. Throws ct::Error "Cannot open file ..." when
// it cannot be opened, "Cannot read file ..." when reading fails or its memory cannot be had,
// "Damaged database file ..." when it is larger than a field file can be.
void ReadDatabaseFile(const std::string& name, platform::FileBytes& bytes);

// The number of whole records that the index file `index_name` holds now, found from its size.
// Throws ct::Error "Cannot open file ..." when it cannot be opened, "Damaged database file ..."
// when it is larger than an index file can be.
size_t IndexRecordCount(const std::string& index_name);

// The seven files of one database, read into memory, and the checked reading of its records:
// no text or number is ever taken from bytes that were not read from its file.
class StoredDatabase {
 public:
  // What the object is made for: reading chosen records (the index file read whole), or an
  // open, which appends every record to a catalogue (AppendAll).
  enum class Index { kWhole, kForOpen };

  // Opens the six field files in field-number order, then the index file, of the database whose
  // index file is `index_file` (its last six characters dropped give the base name); all seven
  // are open before any is read. Then reads them all. Throws ct::Error "Cannot open file ..."
  // naming the first that cannot be opened (those opened are closed again), "Cannot read
  // file ..." for a failed read or memory that cannot be had, "Damaged database file ..." for a
  // file larger than the format can address, before its memory is taken. With kForOpen the memory
  // of the texts also has room for as many records as the index file held when it was opened, and a
  // large database is read on a pool from `pools`, which stays for AppendAll.
  explicit StoredDatabase(const std::string& index_file, Index index = Index::kWhole,
                          TaskPools& pools = MachineTaskPools());
  ~StoredDatabase();
  StoredDatabase(const StoredDatabase&) = delete;
  StoredDatabase& operator=(const StoredDatabase&) = delete;

  // The number of whole records of the index file.
  size_t RecordCount() const { return index_size_ / kIndexRecordSize; }
  // Throws the error for a last record cut short when the index file's size is not a multiple
  // of 60; does nothing otherwise.
  void CheckWhole() const;
  // With kWhole: record `position` (below RecordCount) and its six texts, which point into the
  // field files' bytes: this object's, or the store's once HandTextsTo has run. Throws ct::Error
  // naming the file and the position when a length is negative, a text does not lie inside its
  // field file, or a path, title or comment does not start where those of the records before it
  // end; a record after a damaged one throws the damaged one's error.
  void ReadRecord(size_t position, IndexRecord& record,
                  std::string_view (&texts)[kFieldCount]) const;
  // The same record's six texts, Year and Track put into `track`, with the same checks; `track`
  // is left as it was when they throw.
  void ReadTrack(size_t position, TagRecord& track) const;

  // Gives the field files' bytes to `store`, so that the texts ReadRecord gives, before and
  // after, live as long as the store does; with kForOpen the store also places its next
  // records in the room made for them. This object then reads from the store's bytes and must
  // not be used once the store is released or destroyed.
  void HandTextsTo(CatalogStore& store);

  // With kForOpen, once: appends every record, in order, to `list` (which HandTextsTo's store
  // holds) with AppendCursorRecord, as ReadTrack and AppendCursorRecord would one by one; the
  // records are checked first and filled on the pool. Throws what ReadTrack throws
  // for the first damaged record, the records before it staying in `list`, then what
  // CheckWhole throws.
  void AppendAll(TagList& list);

  const std::string& index_name() const { return index_name_; }

 private:
  struct Loading;

  void ReadFiles(platform::ReadableFile (&files)[kFieldCount], platform::ReadableFile& index,
                 TaskPools& pools);
  void ReadAndPlan(platform::ReadableFile (&files)[kFieldCount], platform::ReadableFile& index,
                   const size_t (&room)[kFieldCount], size_t index_room, TaskPools& pools);
  void ReadFieldFiles(platform::ReadableFile (&files)[kFieldCount], size_t record_room,
                      size_t index_bytes, size_t (&room)[kFieldCount]);
  void PlanLoading();
  void CheckSlice(size_t slice);
  void FillSlice(size_t slice, size_t count);
  void AppendChecked(TagList& list);
  bool RecordIsSound(const IndexRecord& record) const;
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
  size_t SoundRecords(size_t from, size_t to, int64_t (&ends)[kFieldCount]) const;
  void CheckedRecord(size_t position, IndexRecord& record,
                     const int64_t (&ends)[kFieldCount]) const;
  [[noreturn]] void ThrowDamaged(size_t position, const int64_t (&ends)[kFieldCount]) const;
  void FillTrack(size_t position, TagRecord& track) const;
  std::string_view Text(const IndexRecord& record, int f) const;

  std::string field_names_[kFieldCount];
  std::string index_name_;
  // The field files' bytes one after another, after the room for records; a field file that
  // grew while it was read is read again whole into a buffer of its own.
  platform::LargeBuffer texts_;
  size_t record_room_ = 0;  // records that fit at the start of texts_
  platform::FileBytes regrown_[kFieldCount];
  std::string_view field_bytes_[kFieldCount];  // the field files' bytes, wherever they are held
  platform::FileBytes index_;                  // the whole index file, read as one
  platform::LargeBuffer index_pieces_;         // or read in pieces (kForOpen)
  std::string_view records_;                   // the whole records
  size_t index_size_ = 0;                      // bytes read from the index file
  // kWhole: the records before the first damaged one, and where the paths, titles and comments
  // before that one end.
  size_t sound_records_ = 0;
  // Per group field: the pairs of its file's table, when the names they give lie one after
  // another inside the entries; else none, and no record's text of that field is taken.
  struct GroupTable {
    const char* pairs = nullptr;  // not owned: in field_bytes_
    size_t count = 0;
  };
  GroupTable tables_[kFieldCount];
  int64_t damage_ends_[kFieldCount] = {};
  std::unique_ptr<Loading> loading_;  // kForOpen: the work given to the pool
};

}  // namespace ct
