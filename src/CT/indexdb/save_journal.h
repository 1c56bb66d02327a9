#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "CT/iface/file_system.h"
#include "CT/indexdb/index_format.h"

namespace ct {

// The database's own files: the six field files in field-number order, then the index file.
inline constexpr int kDatabaseFileCount = kFieldCount + 1;
inline constexpr int kIndexFileNumber = kFieldCount;

// The names of a database of base name B, with the hidden files a save keeps beside it in B's
// folder. They are no part of the database: a folder holding only the seven files is a whole
// database. The hidden names start with a dot and the last part of B (or, when that is too long
// for the system's limit on one name, its first 64 bytes, "~" and a hash of it), so that two
// databases in one folder never share one.
struct DatabaseNames {
  std::string files[kDatabaseFileCount];    // "B put" ... "B genere", "B.index"
  std::string temps[kDatabaseFileCount];    // where a save writes each file: ".B.put-new" ...
  std::string backups[kDatabaseFileCount];  // where it keeps a file it replaces: ".B.put-old" ...
  std::string lock;                         // ".B.lock", never removed
  std::string lock_owner;                   // ".B.lock-owner", the lock where flock is refused
  std::string journal;                      // ".B.journal", while a save renames
  std::string journal_temp;                 // ".B.journal-new", while it is written
};
DatabaseNames NamesOf(const std::string& base);

// What a save writes down before its first rename, so that whoever finds it cut short can finish
// or undo it: for each of the seven files, whether a file of its name stood there before, how
// that one is kept until the save ends, and which file the save wrote.
struct SaveJournal {
  enum class Kept {
    kNone,     // there was no file of that name
    kLinked,   // the backup name is a second name of it, made before the journal
    kRenamed,  // it is renamed to the backup name in turn, just before its replacement
  };
  struct File {
    Kept kept = Kept::kNone;
    uint64_t device = 0;  // the file the save wrote, by its identity, which a rename keeps
    uint64_t inode = 0;
    uint64_t size = 0;
  };
  File files[kDatabaseFileCount];
};

// The journal's text: a first line naming it, one line per file with its final, temporary and
// backup names (the last part only, all in one folder), how it is kept, the device, inode and
// size of the new file, then a last line "end". Names are escaped: "\\", "\t", "\n" and \xHH for
// the other bytes below 20 hexadecimal.
std::string JournalText(const DatabaseNames& names, const SaveJournal& journal);
// Reads JournalText's text back; false for any other text, one written for other names included.
bool ParseJournal(std::string_view text, const DatabaseNames& names, SaveJournal& journal);

// Finishes or undoes the save that the journal beside the database records, then removes the
// journal and every temporary and backup of ours there. A save whose every new file is still
// there (under its temporary name, or already under its own) is finished; any other is undone
// from the backups. Only files of the user this program runs as, which no one else may write,
// are acted on or removed: a journal beside others' files, or another's journal, is refused
// whole. The caller holds the exclusive lock. Throws ct::Error "Cannot recover file ..." when a
// rename fails or a file is another's (saying what to do), "Damaged database file ..." for a
// journal this program never writes.
void RecoverDatabase(FileSystem& files, const DatabaseNames& names);

// Hands the folder holding `path` to the disk (FileSystem::SyncFolder), once more after an
// interruption; 0 or the error number.
int SyncFolderOf(FileSystem& files, const std::string& path);

// The lock on the hidden lock file beside a database, held while the object lives: a save's is
// exclusive, so that saves of one name follow one another; a reader's is shared, so that it sees
// the database whole, before or after a save. Either first recovers from a save cut short. Where
// the file system refuses flock, the lock is the lock-owner file's existence instead, made
// exclusively and naming its holder, and is exclusive for readers too.
class DatabaseLock {
 public:
  enum class Use { kSave, kRead };

  // Takes the lock for `use` of the database of base name `names` in `files`, waiting for a save in
  // progress, then recovers (RecoverDatabase) when a save was cut short; a save also removes the
  // temporaries a killed save left. A lock-owner file whose holder is gone from this boot of this
  // host is taken over. A reader in a folder where no lock at all can be had reads without one
  // and recovers nothing: a save cut short there is refused. Throws ct::Error: for a save "Range
  // check error ..." naming the lock file when it cannot be made, "Cannot lock file ..." when
  // locking fails, "Cannot recover file ..." when another's leftovers are in the way; for both
  // "Cannot lock file ..." for a lock-owner file whose holder cannot be told to be gone, "Cannot
  // recover file ..." naming the journal of a save cut short where no lock can be had, and what
  // RecoverDatabase throws.
  DatabaseLock(FileSystem& files, const DatabaseNames& names, Use use);
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  // The lock-owner file this lock made, removed with it (also when the constructor throws)
  // while it is still that file.
  struct OwnerFile {
    FileSystem* files = nullptr;  // not owned; null while none is made
    std::string path;
    FileIdentity id;
    ~OwnerFile();
  };

  std::unique_ptr<LockFile> lock_;  // the flock, where the file system keeps them
  OwnerFile owner_file_;
};

// The shared lock for a reader of the database whose index file is `index_file`.
DatabaseLock LockForReading(FileSystem& files, const std::string& index_file);

}  // namespace ct
