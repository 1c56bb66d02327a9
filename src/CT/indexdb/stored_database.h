#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/indexdb/index_format.h"
#include "platform/posix_file_io.h"

namespace ct {

// Reads the whole file `name` into `bytes`. Throws ct::Error "Cannot open file ..." when it
// cannot be opened, "Cannot read file ..." when reading fails.
void ReadDatabaseFile(const std::string& name, platform::FileBytes& bytes);

// The seven files of one database, read into memory, and the checked reading of its records:
// no text or number is ever taken from bytes that were not read from its file.
class StoredDatabase {
 public:
  // How the index file is read: whole when the object is made, or piece by piece through
  // ReadPiece, for a reader that takes every record once, in order.
  enum class Index { kWhole, kInPieces };

  // Opens the six field files in field-number order, then the index file, of the database whose
  // index file is `index_file` (its last six characters dropped give the base name); all seven
  // are open before any is read. Reads the field files, and with kWhole the index file. Throws
  // ct::Error "Cannot open file ..." naming the first that cannot be opened (those opened are
  // closed again), "Cannot read file ..." for a failed read. With kInPieces the memory of the
  // texts also has room for as many records as the index file held when it was opened.
  explicit StoredDatabase(const std::string& index_file, Index index = Index::kWhole);
  StoredDatabase(const StoredDatabase&) = delete;
  StoredDatabase& operator=(const StoredDatabase&) = delete;

  // The number of whole records read from the index file so far: all of them with kWhole.
  size_t RecordCount() const { return index_size_ / kIndexRecordSize; }
  // With kInPieces: reads the index file's next piece, whose records ReadRecord and ReadTrack
  // give from then on; false, reading nothing, once the file has ended. Throws ct::Error
  // "Cannot read file ..." when reading fails.
  bool ReadPiece();
  // Throws the error for a last record cut short when the index file's size is not a multiple
  // of 60; does nothing otherwise. With kInPieces it belongs after the last piece.
  void CheckWhole() const;
  // Record `position` (below RecordCount, and with kInPieces one of the piece read last) and its
  // six texts, which point into the field files' bytes: this object's, or the store's once
  // HandTextsTo has run. Throws ct::Error naming the file and the position when a length is
  // negative or a text does not lie inside its field file.
  void ReadRecord(size_t position, IndexRecord& record,
                  std::string_view (&texts)[kFieldCount]) const;
  // The same record's six texts, Year and Track put into `track`, with the same checks; `track`
  // is left as it was when they throw.
  void ReadTrack(size_t position, TagRecord& track) const;

  // Gives the field files' bytes to `store`, so that the texts ReadRecord gives, before and
  // after, live as long as the store does; with kInPieces the store also places its next
  // records in the room made for them. This object then reads from the store's bytes and must
  // not be used once the store is released or destroyed.
  void HandTextsTo(CatalogStore& store);

  const std::string& index_name() const { return index_name_; }

 private:
  void ReadFieldFiles(platform::ReadableFile (&files)[kFieldCount], size_t record_room);
  void CheckedRecord(size_t position, IndexRecord& record) const;
  std::string_view Text(const IndexRecord& record, int f) const;

  std::string field_names_[kFieldCount];
  std::string index_name_;
  // The field files' bytes one after another, after the room for records; a field file that
  // grew while it was read is read again whole into a buffer of its own.
  platform::LargeBuffer texts_;
  size_t record_room_ = 0;  // records that fit at the start of texts_
  platform::FileBytes regrown_[kFieldCount];
  std::string_view field_bytes_[kFieldCount];  // the field files' bytes, wherever they are held
  platform::FileBytes index_;                  // the whole index file (kWhole)
  platform::ReadableFile index_file_;          // open while it is read in pieces (kInPieces)
  std::unique_ptr<char[]> piece_;              // the piece read last (kInPieces)
  bool index_ended_ = false;
  std::string_view records_;  // the whole records at hand: all of them, or the last piece's
  size_t first_ = 0;          // the position of the first record in records_
  size_t index_size_ = 0;     // bytes read from the index file so far
};

}  // namespace ct
