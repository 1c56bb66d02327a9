#include "CT/indexdb/save_journal.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <vector>

#include "CT/indexdb/file_errors.h"
#include "CT/indexdb/stored_database.h"

namespace ct {

namespace {

constexpr std::string_view kJournalHeader = "mp3shelf save journal 1";
constexpr std::string_view kJournalEnd = "end";
constexpr const char* kIndexName = "index";
// Longer journals are none of ours, and are not read.
constexpr uint64_t kMaxJournalSize = 64 * 1024;
// The longest hidden name adds 12 bytes (".journal-new") and a dot to the key: a last part of B
// up to this length keeps well inside the system's 255 bytes for one name.
constexpr size_t kMaxPlainKey = 200;
constexpr size_t kHashedKeyPrefix = 64;

// FNV-1a, 64 bits: a short stable name for a long one.
uint64_t NameHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Hex(uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Escaped(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20) {
      out += "\\x" + Hex(byte, 2);
    } else {
      out += c;
    }
  }
  return out;
}

const char* KeptName(SaveJournal::Kept kept) {
  switch (kept) {
    case SaveJournal::Kept::kLinked:
      return "linked";
    case SaveJournal::Kept::kRenamed:
      return "renamed";
    default:
      return "none";
  }
}

bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

bool Exists(FileSystem& files, const std::string& path) { return files.Identify(path).exists; }

// Whether `path` is the very file the save wrote for `file`.
bool IsWritten(FileSystem& files, const std::string& path, const SaveJournal::File& file) {
  const FileIdentity id = files.Identify(path);
  return id.exists && id.device == file.device && id.inode == file.inode;
}

[[noreturn]] void CannotRecover(FileSystem& files, const std::string& named, int error) {
  throw FileError("Cannot recover file", named, files.ErrorText(error));
}

void RenameOrThrow(FileSystem& files, const std::string& from, const std::string& to,
                   const std::string& named) {
  if (const int error = files.Rename(from, to)) CannotRecover(files, named, error);
}

void SyncOrThrow(FileSystem& files, const std::string& in_folder_of, const std::string& named) {
  if (const int error = SyncFolderOf(files, in_folder_of)) CannotRecover(files, named, error);
}

// Whether the program may act on the file `id`, a journal when `journal` is set: the user's own,
// which no one else may write. In a folder that others may write too (the sticky temporary
// folder), anyone can make a file of one of our hidden names, and a journal of theirs could have
// us rename or remove our own files. A save makes its journal so that no one else may write it;
// its temporaries and backups have the database files' permissions, from the user's umask, so a
// group that may write them may write the database itself.
bool Trusted(const FileIdentity& id, bool journal) {
  return !id.other_owner && !id.others_may_write && !(journal && id.group_may_write);
}

// The hidden files a save leaves while it runs, the journal and its temporary first.
std::vector<const std::string*> SaveLeftOvers(const DatabaseNames& names) {
  std::vector<const std::string*> hidden = {&names.journal, &names.journal_temp};
  for (int i = 0; i < kDatabaseFileCount; ++i) {
    hidden.push_back(&names.temps[i]);
    hidden.push_back(&names.backups[i]);
  }
  return hidden;
}

bool IsJournal(const DatabaseNames& names, const std::string* name) {
  return name == &names.journal || name == &names.journal_temp;
}

// The refusal of the hidden file `path`, which is not Trusted: it is left as it is, and the
// message says how the user gets past it.
[[noreturn]] void RefuseUntrusted(const std::string& path, const FileIdentity& id) {
  throw FileError("Cannot recover file", path,
                  id.other_owner
                      ? "It belongs to another user: that user or the administrator must remove "
                        "it, or save the database under another name"
                      : "Others than its owner may write it, so it cannot be trusted: remove it, "
                        "or save the database under another name");
}

// Throws RefuseUntrusted for the first of a save's hidden files there that is not Trusted.
void RefuseAnyUntrusted(FileSystem& files, const DatabaseNames& names) {
  for (const std::string* name : SaveLeftOvers(names)) {
    const FileIdentity id = files.Identify(*name);
    if (id.exists && !Trusted(id, IsJournal(names, name))) RefuseUntrusted(*name, id);
  }
}

// Whether anything of a save is left beside the database for a recovery: its journal, or a
// temporary or backup of ours.
bool AnyLeftOver(FileSystem& files, const DatabaseNames& names) {
  if (Exists(files, names.journal)) return true;
  for (const std::string* name : SaveLeftOvers(names)) {
    const FileIdentity id = files.Identify(*name);
    if (id.exists && Trusted(id, IsJournal(names, name))) return true;
  }
  return false;
}

// Removes our own temporaries and backups; whether there was anything to remove.
bool RemoveLeftOvers(FileSystem& files, const DatabaseNames& names) {
  bool removed = false;
  for (const std::string* name : SaveLeftOvers(names)) {
    if (name == &names.journal) continue;
    const FileIdentity id = files.Identify(*name);
    if (!id.exists || !Trusted(id, IsJournal(names, name))) continue;
    files.Remove(*name);
    removed = true;
  }
  return removed;
}

}  // namespace

int SyncFolderOf(FileSystem& files, const std::string& path) {
  const std::string folder = FolderOf(path);
  return Uninterrupted([&] { return files.SyncFolder(folder); });
}

DatabaseNames NamesOf(const std::string& base) {
  DatabaseNames names;
  for (int f = 0; f < kFieldCount; ++f) names.files[f] = FieldFileName(base, f);
  names.files[kIndexFileNumber] = IndexFileName(base);
  const size_t slash = base.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  const std::string last = base.substr(folder.size());
  const std::string key = last.size() <= kMaxPlainKey
                              ? last
                              : last.substr(0, kHashedKeyPrefix) + "~" + Hex(NameHash(last), 16);
  const std::string hidden = folder + "." + key + ".";
  for (int i = 0; i < kDatabaseFileCount; ++i) {
    const std::string_view suffix = i < kFieldCount ? FieldSuffixes[i] : kIndexName;
    names.temps[i] = hidden + std::string(suffix) + "-new";
    names.backups[i] = hidden + std::string(suffix) + "-old";
  }
  names.lock = hidden + "lock";
  names.lock_owner = hidden + "lock-owner";
  names.journal = hidden + "journal";
  names.journal_temp = hidden + "journal-new";
  return names;
}

std::string JournalText(const DatabaseNames& names, const SaveJournal& journal) {
  std::string text(kJournalHeader);
  text += '\n';
  for (int i = 0; i < kDatabaseFileCount; ++i) {
    const SaveJournal::File& f = journal.files[i];
    text += Escaped(LastPart(names.files[i])) + '\t' + Escaped(LastPart(names.temps[i])) + '\t' +
            Escaped(LastPart(names.backups[i])) + '\t' + KeptName(f.kept) + '\t' +
            std::to_string(f.device) + '\t' + std::to_string(f.inode) + '\t' +
            std::to_string(f.size) + '\n';
  }
  text += kJournalEnd;
  text += '\n';
  return text;
}

bool ParseJournal(std::string_view text, const DatabaseNames& names, SaveJournal& journal) {
  const std::vector<std::string_view> lines = Split(text, '\n');
  // The header, seven files, "end" and the empty rest after the last line's end.
  if (lines.size() != kDatabaseFileCount + 3 || lines[0] != kJournalHeader ||
      lines[kDatabaseFileCount + 1] != kJournalEnd || !lines.back().empty()) {
    return false;
  }
  for (int i = 0; i < kDatabaseFileCount; ++i) {
    const std::vector<std::string_view> parts = Split(lines[static_cast<size_t>(i) + 1], '\t');
    if (parts.size() != 7 || parts[0] != Escaped(LastPart(names.files[i])) ||
        parts[1] != Escaped(LastPart(names.temps[i])) ||
        parts[2] != Escaped(LastPart(names.backups[i]))) {
      return false;
    }
    SaveJournal::File& f = journal.files[i];
    if (parts[3] == "none") {
      f.kept = SaveJournal::Kept::kNone;
    } else if (parts[3] == "linked") {
      f.kept = SaveJournal::Kept::kLinked;
    } else if (parts[3] == "renamed") {
      f.kept = SaveJournal::Kept::kRenamed;
    } else {
      return false;
    }
    if (!ParseNumber(parts[4], f.device) || !ParseNumber(parts[5], f.inode) ||
        !ParseNumber(parts[6], f.size)) {
      return false;
    }
  }
  return true;
}

void RecoverDatabase(FileSystem& files, const DatabaseNames& names) {
  const FileIdentity journal_file = files.Identify(names.journal);
  if (journal_file.exists) {
    // Before the journal is even read: nothing is renamed or removed on another's word, nor
    // with another's files.
    RefuseAnyUntrusted(files, names);
    SaveJournal journal;
    bool parsed = false;
    if (journal_file.size <= kMaxJournalSize) {
      FileBytes bytes;
      ReadDatabaseFile(files, names.journal, bytes);
      parsed = ParseJournal(bytes.view(), names, journal);
    }
    if (!parsed) {
      throw DamagedFile(names.journal, "it is not the journal of a save of \"" +
                                           names.files[kIndexFileNumber] + "\"");
    }
    // Every new file was on the disk before the journal was written, so the save can be
    // finished when each is still there, under either name. Otherwise it was being undone, or
    // something else has touched the files: only the backups can give a whole database then.
    bool forward = true;
    for (int i = 0; i < kDatabaseFileCount && forward; ++i) {
      forward = IsWritten(files, names.temps[i], journal.files[i]) ||
                IsWritten(files, names.files[i], journal.files[i]);
    }
    if (forward) {
      for (int i = 0; i < kDatabaseFileCount; ++i) {
        if (IsWritten(files, names.temps[i], journal.files[i])) {
          RenameOrThrow(files, names.temps[i], names.files[i], names.files[i]);
        }
      }
    } else {
      for (int i = 0; i < kDatabaseFileCount; ++i) {
        const SaveJournal::File& f = journal.files[i];
        if (f.kept != SaveJournal::Kept::kNone && Exists(files, names.backups[i])) {
          // A backup that is a second name of the file still in place is merely dropped below.
          if (!files.Identify(names.backups[i]).SameFile(files.Identify(names.files[i]))) {
            RenameOrThrow(files, names.backups[i], names.files[i], names.files[i]);
          }
        } else if (f.kept == SaveJournal::Kept::kNone && IsWritten(files, names.files[i], f)) {
          if (const int error = files.Remove(names.files[i])) {
            CannotRecover(files, names.files[i], error);
          }
        }
      }
    }
    SyncOrThrow(files, names.journal, names.files[kIndexFileNumber]);
    if (const int error = files.Remove(names.journal)) CannotRecover(files, names.journal, error);
  }
  if (RemoveLeftOvers(files, names) || journal_file.exists) SyncFolderOf(files, names.journal);
}

namespace {

constexpr std::string_view kOwnerHeader = "mp3shelf lock 1";
constexpr uint64_t kMaxOwnerSize = 4096;
// How often a lock-owner file held by another is looked at again, and for how long one whose
// holder cannot be told to run or to be gone is waited for before the user is told.
constexpr int kPollMilliseconds = 20;
constexpr int kUnknownHolderPolls = 500;

int OpenLock(FileSystem& files, const std::string& path, bool make,
             std::unique_ptr<LockFile>& lock) {
  return Uninterrupted([&] { return files.OpenLock(path, make, lock); });
}

int Lock(LockFile& lock, bool exclusive) {
  return Uninterrupted([&] { return lock.Lock(exclusive); });
}

// The lock-owner file's text: a first line naming it, the host, the boot id, then the pid and
// the start time, TAB-separated; host and boot escaped as the journal's names are.
std::string OwnerText(const ProcessName& holder) {
  return std::string(kOwnerHeader) + '\n' + Escaped(holder.host) + '\n' + Escaped(holder.boot) +
         '\n' + std::to_string(holder.pid) + '\t' + std::to_string(holder.start) + '\n';
}

// Reads the holder that the lock-owner file `path` names, host and boot as escaped; false when
// it cannot be read or is no text of OwnerText (one being written, or left half written).
bool ReadHolder(FileSystem& files, const std::string& path, ProcessName& holder) {
  std::unique_ptr<ReadableFile> file;
  if (Uninterrupted([&] { return files.Open(path, file); }) != 0) return false;
  std::string text(kMaxOwnerSize, '\0');
  size_t got = 0;
  if (ReadFully(*file, 0, text.data(), text.size(), got) != 0) return false;
  text.resize(got);
  const std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.size() != 5 || lines[0] != kOwnerHeader || !lines[4].empty()) return false;
  const std::vector<std::string_view> numbers = Split(lines[3], '\t');
  uint64_t pid = 0;
  if (numbers.size() != 2 || !ParseNumber(numbers[0], pid) ||
      !ParseNumber(numbers[1], holder.start) || pid > INT64_MAX) {
    return false;
  }
  holder.host = std::string(lines[1]);
  holder.boot = std::string(lines[2]);
  holder.pid = static_cast<int64_t>(pid);
  return true;
}

// Makes the lock-owner file `path`, naming this process, whose existence is the lock where the
// file system keeps no flocks; 0 when it is made and `made` is it, else the error of a folder
// where it cannot be made. A file of a process that still runs is waited for, as flock waits;
// one whose holder is gone from this boot of this host (killed with its save) is taken over;
// one whose holder cannot be told to run or not is waited for a while and then throws "Cannot
// lock file ..." saying what to do.
int TakeOwnerFile(FileSystem& files, const std::string& path, FileIdentity& made) {
  // Every look that finds no holder that runs counts, a new holder's file starting anew.
  auto unknown = [](int& polls) { return ++polls > kUnknownHolderPolls; };
  const ProcessName me = files.ThisProcess();
  const std::string text = OwnerText(me);
  FileIdentity seen;
  int unknown_polls = 0;
  for (;;) {
    std::unique_ptr<WritableFile> file;
    int error = Uninterrupted([&] { return files.Create(path, file); });
    if (error == 0) {
      error = WriteAll(*file, text);
      made = file->Identify();
      const int closed = CloseFile(*file);
      if (error == 0) error = closed;
      if (error == 0) return 0;
      files.Remove(path);
      return error;
    }
    if (error != EEXIST) return error;
    const FileIdentity id = files.Identify(path);
    if (!id.exists) {
      // Let go of meanwhile; a name that cannot be made and is not there is no lock to be had.
      if (unknown(unknown_polls)) return EEXIST;
      continue;
    }
    ProcessName holder;
    const bool named = ReadHolder(files, path, holder);
    const bool here = named && holder.host == Escaped(me.host) && holder.boot == Escaped(me.boot);
    const bool runs = here && files.ProcessRuns(holder.pid, holder.start);
    if (here && !runs && !id.other_owner) {
      // The holder ended without letting go. Removed only while it is still the file judged:
      // another taker may have replaced it since.
      if (files.Identify(path).SameFile(id)) {
        const int removed = files.Remove(path);
        if (removed != 0 && removed != ENOENT) return removed;
      }
      continue;
    }
    if (!id.SameFile(seen)) {
      seen = id;
      unknown_polls = 0;
    }
    if (!runs && unknown(unknown_polls)) {
      std::string reason;
      if (!named) {
        reason = "It names no process that holds it: remove it once no program uses the database";
      } else if (!here) {
        reason = "It is held by process " + std::to_string(holder.pid) + " of \"" + holder.host +
                 "\" on another machine, or before a restart: remove it once no program there "
                 "uses the database";
      } else {
        reason = "It belongs to another user, whose process " + std::to_string(holder.pid) +
                 " has ended: that user or the administrator must remove it";
      }
      throw FileError("Cannot lock file", path, reason);
    }
    files.Sleep(kPollMilliseconds);
  }
}

}  // namespace

DatabaseLock::DatabaseLock(FileSystem& files, const DatabaseNames& names, Use use) {
  if (use == Use::kSave) {
    // The lock file is the first a save makes, so its failure is the save's: it is told by the
    // database's own name, as the user knows it, not by the hidden file's.
    if (const int error = OpenLock(files, names.lock, true, lock_)) {
      throw FileError("Range check error:", names.files[kIndexFileNumber], files.ErrorText(error));
    }
    if (const int error = Lock(*lock_, true)) {
      if (!NoLocksThere(error)) {
        throw FileError("Cannot lock file", names.lock, files.ErrorText(error));
      }
      // A save without exclusion could mix its renames with another's for good.
      lock_.reset();
      if (const int made = TakeOwnerFile(files, names.lock_owner, owner_file_.id)) {
        throw FileError("Cannot lock file", names.lock_owner, files.ErrorText(made));
      }
      owner_file_.files = &files;
      owner_file_.path = names.lock_owner;
    }
    RecoverDatabase(files, names);
    // Another's leftovers would stand in the way of this save's own files.
    RefuseAnyUntrusted(files, names);
    return;
  }
  // A reader goes on without the lock where it cannot be had: the folder may be one it may only
  // read, where no save can happen either. Nor does it make a lock file for a database without
  // an index file, which the open is about to report missing: a save renames the index file
  // last, so that one found later comes with the other six (or with the journal of a first save
  // cut short).
  const bool make = Exists(files, names.files[kIndexFileNumber]) || Exists(files, names.journal);
  bool exclusive = false;
  // Where flock is refused, the lock-owner file stands in, for readers exclusive too.
  auto lock = [&](bool exclusively) {
    int error = Lock(*lock_, exclusively);
    if (error == 0) {
      exclusive = exclusively;
      return 0;
    }
    lock_.reset();
    if (!NoLocksThere(error)) return error;
    error = TakeOwnerFile(files, names.lock_owner, owner_file_.id);
    if (error == 0) {
      owner_file_.files = &files;
      owner_file_.path = names.lock_owner;
    }
    exclusive = error == 0;
    return error;
  };
  int unlocked = OpenLock(files, names.lock, make, lock_);
  if (unlocked == 0) unlocked = lock(false);
  if (!AnyLeftOver(files, names)) return;
  // Left-overs seen under the shared lock are a save's that ended without finishing: the
  // exclusive lock, taken now, makes sure that no other reader is in the midst of recovering.
  if (lock_ && !exclusive) unlocked = lock(true);
  if (exclusive) {
    RecoverDatabase(files, names);
  } else if (Exists(files, names.journal)) {
    // Without exclusion nothing is recovered, and a database that a cut-short save left half
    // renamed must not be read; temporaries in the way of nothing can wait for a save.
    throw FileError("Cannot recover file", names.journal, files.ErrorText(unlocked));
  }
}

DatabaseLock::~DatabaseLock() = default;

DatabaseLock::OwnerFile::~OwnerFile() {
  // Only the file made for this lock: one that has replaced it is another's.
  if (files != nullptr && files->Identify(path).SameFile(id)) files->Remove(path);
}

DatabaseLock LockForReading(FileSystem& files, const std::string& index_file) {
  return DatabaseLock(files, NamesOf(BaseNameOf(index_file)), DatabaseLock::Use::kRead);
}

}  // namespace ct
