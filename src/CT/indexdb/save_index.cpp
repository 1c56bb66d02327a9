#include "CT/indexdb/save_index.h"

#include <cassert>
#include <cerrno>
#include <cstdint>

#include "CT/catalog/check_list.h"
#include "CT/catalog/index_list.h"
#include "CT/indexdb/file_errors.h"
#include "CT/indexdb/index_format.h"
#include "platform/posix_file_io.h"

namespace ct {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr int kFileCount = kFieldCount + 1;  // the six field files, then the index file
constexpr int kIndexFile = kFieldCount;
constexpr const char* kRangeError = "Range check error:";

class SystemSaveFile : public SaveFile {
 public:
  explicit SystemSaveFile(std::unique_ptr<platform::NewFile> file) : file_(std::move(file)) {}
  int Write(std::string_view bytes) override { return file_->Write(bytes); }
  int Sync() override { return file_->Sync(); }
  int Close() override { return file_->Close(); }

 private:
  std::unique_ptr<platform::NewFile> file_;
};

class SystemSaveFolder : public SaveFolder {
 public:
  std::unique_ptr<SaveFile> CreateBeside(const std::string& name, std::string& temp,
                                         int& error) override {
    // Checked before anything is written: a rename over a folder would fail only after the
    // files before it had already replaced theirs.
    if (platform::IsFolder(name)) {
      error = EISDIR;
      return nullptr;
    }
    auto file = std::make_unique<platform::NewFile>();
    for (int attempt = 0; attempt < 1000; ++attempt) {
      temp = Beside(name);
      error = file->Create(temp);
      if (error == 0) return std::make_unique<SystemSaveFile>(std::move(file));
      if (error != EEXIST) return nullptr;
    }
    return nullptr;
  }
  int Keep(const std::string& name, std::string& backup) override {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      backup = Beside(name);
      const int error = platform::LinkFile(name, backup);
      if (error != EEXIST) {
        if (error != 0) backup.clear();
        return error;
      }
    }
    backup.clear();
    return EEXIST;
  }
  int Replace(const std::string& temp, const std::string& name) override {
    return platform::RenameFile(temp, name);
  }
  void Remove(const std::string& temp) override { platform::RemoveFile(temp); }
  void SyncFolder(const std::string& name) override { platform::SyncFolderOf(name); }

 private:
  // A fresh short name in the folder of `name`: short, so that a base name near the system's
  // limit for one name still has room, and hidden, so that a folder listing hides it meanwhile.
  std::string Beside(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    return folder + ".~mp3shelf-" + std::to_string(platform::ProcessId()) + "-" +
           std::to_string(next_++);
  }

  uint64_t next_ = 0;
};

// One of the seven files: its bytes collect in a buffer and go to the file a buffer at a time,
// in the order they were put. `size` counts every byte put, written or still buffered. Until
// it has replaced its namesake, the destructor closes and removes the temporary, so a failed
// save leaves no trace and the earlier file stays as it was.
struct PendingFile {
  SaveFolder* folder = nullptr;  // not owned
  std::string name;              // the database file's own name, the one the user is told
  std::string temp;              // empty once renamed
  std::string backup;            // a second name of the file replaced, until the save ends
  bool had_namesake = false;     // whether a file of `name` stood there before the save
  std::unique_ptr<SaveFile> file;
  std::string buffer;
  uint64_t size = 0;

  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    file.reset();
    if (!temp.empty()) folder->Remove(temp);
    if (!backup.empty()) folder->Remove(backup);
  }

  void Put(std::string_view bytes) {
    size += bytes.size();
    if (buffer.size() + bytes.size() > kBufferSize) {
      Flush();
      if (bytes.size() >= kBufferSize) {
        Send(bytes);
        return;
      }
    }
    buffer.append(bytes);
  }
  void Flush() {
    if (buffer.empty()) return;
    Send(buffer);
    buffer.clear();
  }
  void Send(std::string_view bytes) {
    if (const int error = file->Write(bytes)) throw FileError("Cannot write file", name, error);
  }
};

// The seven files of one save under their temporary names.
class PendingDatabase {
 public:
  PendingDatabase(const std::string& base, SaveFolder& folder) : folder_(folder) {
    for (int i = 0; i < kFileCount; ++i) {
      PendingFile& f = files_[i];
      f.folder = &folder_;
      f.name = i < kFieldCount ? FieldFileName(base, i) : IndexFileName(base);
      int error = 0;
      f.file = folder_.CreateBeside(f.name, f.temp, error);
      if (!f.file) {
        f.temp.clear();  // nothing of ours goes by that name
        throw FileError(kRangeError, f.name, error);
      }
      f.buffer.reserve(kBufferSize);
    }
  }
  PendingDatabase(const PendingDatabase&) = delete;
  PendingDatabase& operator=(const PendingDatabase&) = delete;

  PendingFile& operator[](int i) { return files_[i]; }

  // Undoes the rename of `f`: its earlier file back under its name, or none where none was.
  void PutBack(PendingFile& f) {
    if (!f.backup.empty()) {
      if (folder_.Replace(f.backup, f.name) == 0) f.backup.clear();
    } else if (!f.had_namesake) {
      folder_.Remove(f.name);
    }
  }

  // Every file to the disk first; only then the renames, in the order the files were made.
  void Commit() {
    for (PendingFile& f : files_) {
      f.Flush();
      const int synced = f.file->Sync();
      const int closed = f.file->Close();
      if (const int error = synced != 0 ? synced : closed) {
        throw FileError("Cannot write file", f.name, error);
      }
    }
    // The files about to be replaced keep a second name, so that a rename failing part-way
    // can put back those already replaced: the folder then holds the earlier database whole,
    // never a mix of two. Where the file system has no second names, this cannot be done.
    for (PendingFile& f : files_) f.had_namesake = folder_.Keep(f.name, f.backup) != ENOENT;
    for (int i = 0; i < kFileCount; ++i) {
      PendingFile& f = files_[i];
      if (const int error = folder_.Replace(f.temp, f.name)) {
        for (int j = 0; j < i; ++j) PutBack(files_[j]);
        throw FileError("Cannot replace file", f.name, error);
      }
      f.temp.clear();
    }
    folder_.SyncFolder(files_[kIndexFile].name);
    for (PendingFile& f : files_) {
      if (!f.backup.empty()) folder_.Remove(f.backup);
      f.backup.clear();
    }
  }

 private:
  SaveFolder& folder_;
  PendingFile files_[kFileCount];
};

// The artist, album and genre lists of one save, disposed of on every path.
struct GroupLists {
  CheckList lists[kFieldCount];
  GroupLists() {
    for (int f = 0; f < kFieldCount; ++f) {
      if (IsGroupField(f)) CheckListInit(lists[f]);
    }
  }
  GroupLists(const GroupLists&) = delete;
  GroupLists& operator=(const GroupLists&) = delete;
  ~GroupLists() {
    for (CheckList& l : lists) CheckListDispose(l);
  }
  CheckList& operator[](int f) { return lists[f]; }
};

std::string_view FieldText(const TagRecord& r, int field) {
  switch (field) {
    case kPathField:
      return r.Path;
    case kTitleField:
      return r.Title;
    case kArtistField:
      return r.Artist;
    case kAlbumField:
      return r.Album;
    case kCommentField:
      return r.Comment;
    default:
      return r.Genre;
  }
}

// The offset the next piece of `file` starts at, as a record stores it.
int32_t NextOffset(const PendingFile& file) {
  if (file.size > static_cast<uint64_t>(kMaxOffset)) throw FileError(kRangeError, file.name, EFBIG);
  return static_cast<int32_t>(file.size);
}

int32_t TextLength(std::string_view text, const PendingFile& file) {
  if (text.size() > static_cast<uint64_t>(kMaxOffset)) {
    throw FileError(kRangeError, file.name, EFBIG);
  }
  return static_cast<int32_t>(text.size());
}

// Appends `bytes` to `file`, whose running offset the format keeps in 32 bits.
void PutPiece(PendingFile& file, std::string_view bytes) {
  if (file.size + bytes.size() > UINT32_MAX) throw FileError(kRangeError, file.name, EFBIG);
  file.Put(bytes);
}

void SaveInto(PendingDatabase& db, TagList& list) {
  GroupLists groups;

  // First pass: the groups in order of first occurrence, each with the positions that carry it.
  // An empty name would match the sentinel's empty name and slip its position into whichever
  // group is added next, so such a record founds and joins no group.
  list.Current = list.First;
  int32_t position = 0;
  for (const TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    for (int f = 0; f < kFieldCount; ++f) {
      if (!IsGroupField(f)) continue;
      const std::string_view name = FieldText(*r, f);
      if (name.empty()) continue;
      if (CheckListFind(groups[f], name, position) == NotFound) {
        CheckListAppend(groups[f], name, 0);
      }
    }
    ++position;
  }

  // The second pass finds each group unnamed until it writes the group's entry, and names it
  // then with its offset: the groups stand in the order this pass meets their names.
  list.Current = list.First;
  for (int f = 0; f < kFieldCount; ++f) {
    if (IsGroupField(f)) CheckListClearNames(groups[f]);
  }

  std::string record_bytes;
  record_bytes.reserve(kIndexRecordSize);
  for (const TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    IndexRecord record;
    record.Year = r->Year;
    record.Track = r->Track;
    for (int f = 0; f < kFieldCount; ++f) {
      PendingFile& file = db[f];
      const std::string_view text = FieldText(*r, f);
      if (!IsGroupField(f)) {
        record.Offsets[f] = NextOffset(file);
        record.Lengths[f] = TextLength(text, file);
        if (!text.empty()) PutPiece(file, text);
        continue;
      }
      if (text.empty()) continue;  // offset 0, length 0, in no group
      CheckList& l = groups[f];
      int32_t id = CheckListFind(l, text, -1);
      if (id == NotFound) {
        id = NextOffset(file);
        CheckListSet(l, text, id);
        PutPiece(file, GroupEntry(text, l.Current->Indices));
      }
      record.Offsets[f] = id;
      record.Lengths[f] = TextLength(text, file);
    }
    record.Reserved = 0;
    record_bytes.clear();
    AppendIndexRecord(record_bytes, record);
    db[kIndexFile].Put(record_bytes);
  }

  // The group tables, after all entries.
  std::string table;
  for (int f = 0; f < kFieldCount; ++f) {
    if (!IsGroupField(f)) continue;
    uint32_t words = 0;
    table.clear();
    for (const Check* c = groups[f].First; c->Next != nullptr; c = c->Next) {
      AppendGroupTablePair(table, c->Id, static_cast<int32_t>(c->Name.size()));
      words += 2;
    }
    AppendWord(table, words);
    PutPiece(db[f], table);
  }
}

}  // namespace

SaveFolder& SystemFolder() {
  static SystemSaveFolder folder;
  return folder;
}

void SaveIndex(const std::string& base, TagList& list) { SaveIndex(base, list, SystemFolder()); }

void SaveIndex(const std::string& base, TagList& list, SaveFolder& folder) {
  PendingDatabase db(base, folder);
  SaveInto(db, list);
  db.Commit();
  list.Current = list.First;
}

}  // namespace ct
