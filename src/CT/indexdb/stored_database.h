#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
  // Opens the six field files in field-number order, then the index file, of the database whose
  // index file is `index_file` (its last six characters dropped give the base name); all seven
  // are open before any is read. Throws ct::Error "Cannot open file ..." naming the first that
  // cannot be opened (those opened are closed again), "Cannot read file ..." for a failed read.
  explicit StoredDatabase(const std::string& index_file);

  // The number of whole records in the index file.
  size_t RecordCount() const { return index_.size() / kIndexRecordSize; }
  // Throws the error for a last record cut short when the index file's size is not a multiple
  // of 60; does nothing otherwise.
  void CheckWhole() const;
  // Record `position` (below RecordCount) and its six texts, which point into this object.
  // Throws ct::Error naming the file and the position when a length is negative or a text does
  // not lie inside its field file.
  void ReadRecord(size_t position, IndexRecord& record,
                  std::string_view (&texts)[kFieldCount]) const;

  const std::string& index_name() const { return index_name_; }

 private:
  std::string field_names_[kFieldCount];
  std::string index_name_;
  platform::FileBytes fields_[kFieldCount];
  platform::FileBytes index_;
};

}  // namespace ct
