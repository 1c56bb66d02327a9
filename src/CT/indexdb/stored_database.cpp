#include "CT/indexdb/stored_database.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "CT/indexdb/file_errors.h"

namespace ct {

namespace {

// Whole records only, so that a piece never ends inside one: about 64 KiB, which stays in the
// processor's cache while its records are taken.
constexpr size_t kPieceBytes = 1092 * kIndexRecordSize;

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

StoredDatabase::StoredDatabase(const std::string& index_file, Index index) {
  const std::string base = BaseNameOf(index_file);
  platform::ReadableFile fields[kFieldCount];
  for (int f = 0; f < kFieldCount; ++f) {
    field_names_[f] = FieldFileName(base, f);
    OpenOrThrow(fields[f], field_names_[f]);
  }
  index_name_ = IndexFileName(base);
  OpenOrThrow(index_file_, index_name_);
  if (index == Index::kWhole) {
    ReadFieldFiles(fields, 0);
    ReadOrThrow(index_file_, index_name_, index_);
    records_ = index_.view().substr(0, index_.size() / kIndexRecordSize * kIndexRecordSize);
    index_size_ = index_.size();
    index_ended_ = true;
  } else {
    ReadFieldFiles(fields, index_file_.SizeNow() / kIndexRecordSize);
    piece_.reset(new char[kPieceBytes]);
  }
}

void StoredDatabase::ReadFieldFiles(platform::ReadableFile (&files)[kFieldCount],
                                    size_t record_room) {
  // One buffer for all six files, so that a large database costs few page faults; each file
  // gets one byte more than its size, so that a file read whole is seen to have ended.
  // Sizes that do not add up in memory (a sparse file can claim any) fail as an allocation.
  size_t room[kFieldCount];
  size_t total = 0;
  if (__builtin_mul_overflow(record_room, sizeof(TagRecord), &total)) throw std::bad_alloc();
  for (int f = 0; f < kFieldCount; ++f) {
    room[f] = files[f].SizeNow() + 1;
    if (__builtin_add_overflow(total, room[f], &total)) throw std::bad_alloc();
  }
  texts_ = platform::LargeBuffer(total);
  record_room_ = record_room;
  char* at = texts_.data() + record_room * sizeof(TagRecord);
  for (int f = 0; f < kFieldCount; ++f) {
    size_t got = 0;
    if (const int error = files[f].ReadAt(0, at, room[f], got)) {
      throw FileError("Cannot read file", field_names_[f], error);
    }
    if (got < room[f]) {
      field_bytes_[f] = {at, got};
    } else {
      // The file grew since its size was taken: read it again, whole.
      ReadOrThrow(files[f], field_names_[f], regrown_[f]);
      field_bytes_[f] = regrown_[f].view();
    }
    at += room[f];
  }
}

bool StoredDatabase::ReadPiece() {
  if (index_ended_) return false;
  size_t got = 0;
  if (const int error = index_file_.ReadAt(index_size_, piece_.get(), kPieceBytes, got)) {
    throw FileError("Cannot read file", index_name_, error);
  }
  // A short piece is the file's end: the read went on until the OS gave no more.
  if (got < kPieceBytes) index_ended_ = true;
  first_ = RecordCount();
  index_size_ += got;
  records_ = std::string_view(piece_.get(), got / kIndexRecordSize * kIndexRecordSize);
  return got > 0;
}

void StoredDatabase::CheckWhole() const {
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

}  // namespace

// Both readers of a record share the checks, inlined into each.
inline void StoredDatabase::CheckedRecord(size_t position, IndexRecord& record) const {
  assert(position >= first_ && (position - first_) * kIndexRecordSize < records_.size());
  record = ReadIndexRecord(records_.data() + (position - first_) * kIndexRecordSize);
  for (int f = 0; f < kFieldCount; ++f) {
    const int64_t offset = record.Offsets[f];
    const int64_t length = record.Lengths[f];
    if (length < 0) ThrowBadLength(index_name_, position, length, field_names_[f]);
    // An empty text takes no bytes, whatever its offset says.
    if (length == 0) continue;
    if (offset < 0 || offset + length > static_cast<int64_t>(field_bytes_[f].size())) {
      ThrowOutside(field_names_[f], position, offset, length, field_bytes_[f].size());
    }
  }
}

// Field `f`'s text of a record that CheckedRecord has passed.
inline std::string_view StoredDatabase::Text(const IndexRecord& record, int f) const {
  if (record.Lengths[f] == 0) return {};
  return {field_bytes_[f].data() + record.Offsets[f], static_cast<size_t>(record.Lengths[f])};
}

void StoredDatabase::ReadRecord(size_t position, IndexRecord& record,
                                std::string_view (&texts)[kFieldCount]) const {
  CheckedRecord(position, record);
  for (int f = 0; f < kFieldCount; ++f) texts[f] = Text(record, f);
}

void StoredDatabase::ReadTrack(size_t position, TagRecord& track) const {
  IndexRecord record;
  CheckedRecord(position, record);
  track.Path = Text(record, kPathField);
  track.Title = Text(record, kTitleField);
  track.Artist = Text(record, kArtistField);
  track.Album = Text(record, kAlbumField);
  track.Comment = Text(record, kCommentField);
  track.Genre = Text(record, kGenreField);
  track.Track = record.Track;
  track.Year = record.Year;
}

void StoredDatabase::HandTextsTo(CatalogStore& store) {
  // The bytes stay where they are: only their owner changes, so the views remain good.
  void* const records = texts_.data();
  const size_t room = record_room_;
  const size_t size = texts_.taken();
  store.Adopt(std::make_shared<platform::LargeBuffer>(std::move(texts_)), size);
  if (room > 0) store.PlaceRecords(records, room);
  record_room_ = 0;
  for (platform::FileBytes& regrown : regrown_) {
    if (regrown.size() == 0) continue;
    auto buffer = std::make_shared<platform::LargeBuffer>(regrown.Release());
    const size_t regrown_size = buffer->taken();
    store.Adopt(std::move(buffer), regrown_size);
  }
}

}  // namespace ct
