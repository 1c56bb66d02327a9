#include "CT/indexdb/stored_database.h"

#include <cstdint>

#include "CT/indexdb/file_errors.h"

namespace ct {

namespace {

void OpenOrThrow(platform::ReadableFile& file, const std::string& name) {
  if (const int error = file.Open(name)) throw FileError("Cannot open file", name, error);
}

void ReadOrThrow(platform::ReadableFile& file, const std::string& name,
                 platform::FileBytes& bytes) {
  if (const int error = file.ReadAll(bytes)) throw FileError("Cannot read file", name, error);
}

}  // namespace

void ReadDatabaseFile(const std::string& name, platform::FileBytes& bytes) {
  platform::ReadableFile file;
  OpenOrThrow(file, name);
  ReadOrThrow(file, name, bytes);
}

StoredDatabase::StoredDatabase(const std::string& index_file) {
  const std::string base = BaseNameOf(index_file);
  platform::ReadableFile files[kFieldCount + 1];
  for (int f = 0; f < kFieldCount; ++f) {
    field_names_[f] = FieldFileName(base, f);
    OpenOrThrow(files[f], field_names_[f]);
  }
  index_name_ = IndexFileName(base);
  OpenOrThrow(files[kFieldCount], index_name_);
  for (int f = 0; f < kFieldCount; ++f) ReadOrThrow(files[f], field_names_[f], fields_[f]);
  ReadOrThrow(files[kFieldCount], index_name_, index_);
}

void StoredDatabase::CheckWhole() const {
  if (index_.size() % kIndexRecordSize == 0) return;
  throw DamagedFile(index_name_, "record " + std::to_string(RecordCount()) + " is cut short (" +
                                     std::to_string(index_.size()) +
                                     " bytes is not a multiple of 60)");
}

void StoredDatabase::ReadRecord(size_t position, IndexRecord& record,
                                std::string_view (&texts)[kFieldCount]) const {
  record = ReadIndexRecord(index_.view().data() + position * kIndexRecordSize);
  for (int f = 0; f < kFieldCount; ++f) {
    const int64_t offset = record.Offsets[f];
    const int64_t length = record.Lengths[f];
    const std::string_view bytes = fields_[f].view();
    if (length < 0) {
      throw DamagedFile(index_name_, "record " + std::to_string(position) + " gives the length " +
                                         std::to_string(length) + " for \"" + field_names_[f] +
                                         "\"");
    }
    // An empty text takes no bytes, whatever its offset says.
    if (length == 0) {
      texts[f] = {};
      continue;
    }
    if (offset < 0 || offset + length > static_cast<int64_t>(bytes.size())) {
      throw DamagedFile(field_names_[f], "the text of record " + std::to_string(position) +
                                             " (offset " + std::to_string(offset) + ", length " +
                                             std::to_string(length) + ") lies outside its " +
                                             std::to_string(bytes.size()) + " bytes");
    }
    texts[f] = bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
}

}  // namespace ct
