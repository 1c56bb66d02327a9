#include "CT/indexdb/save_index.h"

#include <cassert>
#include <cerrno>
#include <cstdint>

#include "CT/catalog/check_list.h"
#include "CT/catalog/index_list.h"
#include "CT/indexdb/file_errors.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/save_journal.h"

namespace ct {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr int kFileCount = kDatabaseFileCount;
constexpr int kIndexFile = kIndexFileNumber;
constexpr const char* kRangeError = "Range check error:";

// One of the seven files: its bytes collect in a buffer and go to its temporary file a buffer at
// a time, in the order they were put. `size` counts every byte put, written or still buffered.
struct PendingFile {
  FileSystem* files = nullptr;         // not owned
  std::string name;                    // the database file's own name, the one the user is told
  std::string temp;                    // where it is written
  std::unique_ptr<WritableFile> file;  // until it is closed
  std::string buffer;
  uint64_t size = 0;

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
    if (const int error = WriteAll(*file, bytes)) {
      throw FileError("Cannot write file", name, files->ErrorText(error));
    }
  }
  // Closes the file if it is open; 0 or the error number.
  int Close() {
    if (!file) return 0;
    const int error = CloseFile(*file);
    file.reset();
    return error;
  }
};

// The seven files of one save under their temporary names, and their way into place. Until the
// save has replaced the earlier database, the destructor takes back every trace of it: a failed
// save leaves the folder as it found it.
class PendingDatabase {
 public:
  PendingDatabase(FileSystem& files, const DatabaseNames& names) : fs_(files), names_(names) {
    for (int i = 0; i < kFileCount; ++i) {
      PendingFile& f = files_[i];
      f.files = &fs_;
      f.name = names.files[i];
      // Checked before anything is written: a rename over a folder would fail only after the
      // files before it had already replaced theirs.
      const int error = fs_.IsFolder(f.name)
                            ? EISDIR
                            : Uninterrupted([&] { return fs_.Create(names.temps[i], f.file); });
      if (error != 0) {
        // No destructor runs for an object never made: what was made goes here.
        for (int j = 0; j < i; ++j) {
          files_[j].Close();
          fs_.Remove(files_[j].temp);
        }
        throw FileError(kRangeError, f.name, fs_.ErrorText(error));
      }
      f.temp = names.temps[i];
      f.buffer.reserve(kBufferSize);
    }
  }
  PendingDatabase(const PendingDatabase&) = delete;
  PendingDatabase& operator=(const PendingDatabase&) = delete;
  ~PendingDatabase() {
    if (stage_ == Stage::kDone) return;
    for (PendingFile& f : files_) f.Close();
    if (stage_ == Stage::kWriting) {
      for (int i = 0; i < kFileCount; ++i) {
        if (!files_[i].temp.empty()) fs_.Remove(files_[i].temp);
        if (linked_[i]) fs_.Remove(names_.backups[i]);
      }
      return;
    }
    Undo();
  }

  PendingFile& operator[](int i) { return files_[i]; }

  // Every file to the disk first; then the journal; only then the renames, in the order the
  // files were made; the journal goes last.
  void Commit() {
    SaveJournal journal;
    for (int i = 0; i < kFileCount; ++i) {
      PendingFile& f = files_[i];
      f.Flush();
      const int synced = Uninterrupted([&f] { return f.file->Sync(); });
      const FileIdentity written = f.file->Identify();
      const int closed = f.Close();
      if (const int error = synced != 0 ? synced : closed) {
        throw FileError("Cannot write file", f.name, fs_.ErrorText(error));
      }
      journal.files[i].device = written.device;
      journal.files[i].inode = written.inode;
      journal.files[i].size = written.size;
    }
    // The files about to be replaced keep a second name, so that the earlier database can be
    // put back whole until the last rename is done. Where the file system gives no second names
    // (or a file cannot have one), the file itself is renamed aside just before it is replaced.
    for (int i = 0; i < kFileCount; ++i) {
      const int error = fs_.Link(names_.files[i], names_.backups[i]);
      linked_[i] = error == 0;
      journal.files[i].kept = error == 0                             ? SaveJournal::Kept::kLinked
                              : fs_.Identify(names_.files[i]).exists ? SaveJournal::Kept::kRenamed
                                                                     : SaveJournal::Kept::kNone;
    }
    kept_ = journal;
    WriteJournal(JournalText(names_, journal));

    stage_ = Stage::kRenaming;
    for (int i = 0; i < kFileCount; ++i) {
      PendingFile& f = files_[i];
      if (journal.files[i].kept == SaveJournal::Kept::kRenamed) {
        if (const int error = fs_.Rename(f.name, names_.backups[i])) {
          CannotReplace(f.name, error);
        }
        aside_[i] = true;
      }
      if (const int error = fs_.Rename(f.temp, f.name)) CannotReplace(f.name, error);
      f.temp.clear();
    }
    // The renames reach the disk before the journal goes: its removal is what makes the new
    // database the one a crash leaves.
    const std::string& index = files_[kIndexFile].name;
    if (const int error = SyncFolderOf(fs_, index)) CannotReplace(index, error);
    if (const int error = fs_.Remove(names_.journal)) CannotReplace(index, error);
    stage_ = Stage::kDone;
    for (int i = 0; i < kFileCount; ++i) {
      if (linked_[i] || aside_[i]) fs_.Remove(names_.backups[i]);
    }
    SyncFolderOf(fs_, index);
  }

 private:
  enum class Stage { kWriting, kRenaming, kDone };

  [[noreturn]] void CannotReplace(const std::string& name, int error) {
    throw FileError("Cannot replace file", name, fs_.ErrorText(error));
  }

  // Written under a name of its own and renamed into place, so that the journal is either
  // absent or whole, and on the disk, folder included, before any database file is renamed.
  void WriteJournal(const std::string& text) {
    PendingFile journal;
    // Made so that no one but its owner may write it, whatever the umask: a recovery acts on
    // no other journal.
    int error = Uninterrupted([&] { return fs_.CreatePrivate(names_.journal_temp, journal.file); });
    if (error == 0) error = WriteAll(*journal.file, text);
    if (error == 0) error = Uninterrupted([&journal] { return journal.file->Sync(); });
    const int closed = journal.Close();
    if (error == 0) error = closed;
    if (error == 0) error = fs_.Rename(names_.journal_temp, names_.journal);
    if (error != 0) {
      if (fs_.Identify(names_.journal_temp).exists) fs_.Remove(names_.journal_temp);
      throw FileError("Cannot write file", names_.journal, fs_.ErrorText(error));
    }
    stage_ = Stage::kRenaming;  // the journal may be on the disk from here on
    if ((error = SyncFolderOf(fs_, names_.journal))) {
      throw FileError("Cannot write file", names_.journal, fs_.ErrorText(error));
    }
  }

  // Puts the earlier database back after a failure with the journal in place. The new files
  // still under their temporary names go first: once one is gone, a recovery after a crash in
  // the midst of this undoes the save as well, instead of finishing it.
  void Undo() {
    for (PendingFile& f : files_) {
      if (!f.temp.empty()) fs_.Remove(f.temp);
    }
    bool whole = true;
    for (int i = 0; i < kFileCount; ++i) {
      const bool replaced = files_[i].temp.empty();
      if (aside_[i] || (linked_[i] && replaced)) {
        whole &= fs_.Rename(names_.backups[i], names_.files[i]) == 0;
      } else if (replaced && kept_.files[i].kept == SaveJournal::Kept::kNone) {
        whole &= fs_.Remove(names_.files[i]) == 0;
      }
    }
    // With a step missed, the journal stays for the next open or save to finish the undoing.
    if (!whole || SyncFolderOf(fs_, names_.journal) != 0 || fs_.Remove(names_.journal) != 0) {
      return;
    }
    for (int i = 0; i < kFileCount; ++i) {
      if (linked_[i] && !files_[i].temp.empty()) fs_.Remove(names_.backups[i]);
    }
    SyncFolderOf(fs_, names_.journal);
  }

  FileSystem& fs_;
  const DatabaseNames& names_;
  PendingFile files_[kFileCount];
  Stage stage_ = Stage::kWriting;
  SaveJournal kept_;
  bool linked_[kFileCount] = {};  // the backup name is a second name of the earlier file
  bool aside_[kFileCount] = {};   // the earlier file has been renamed to the backup name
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
  if (file.size > static_cast<uint64_t>(kMaxOffset))
    throw FileError(kRangeError, file.name, file.files->ErrorText(EFBIG));
  return static_cast<int32_t>(file.size);
}

int32_t TextLength(std::string_view text, const PendingFile& file) {
  if (text.size() > static_cast<uint64_t>(kMaxOffset)) {
    throw FileError(kRangeError, file.name, file.files->ErrorText(EFBIG));
  }
  return static_cast<int32_t>(text.size());
}

// Appends `bytes` to `file`, whose running offset the format keeps in 32 bits.
void PutPiece(PendingFile& file, std::string_view bytes) {
  if (file.size + bytes.size() > UINT32_MAX)
    throw FileError(kRangeError, file.name, file.files->ErrorText(EFBIG));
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

void SaveIndex(FileSystem& files, const std::string& base, TagList& list) {
  const DatabaseNames names = NamesOf(base);
  // Held until the last trace of the save is gone, a failed one's included.
  const DatabaseLock lock(files, names, DatabaseLock::Use::kSave);
  PendingDatabase db(files, names);
  SaveInto(db, list);
  db.Commit();
  list.Current = list.First;
}

}  // namespace ct
