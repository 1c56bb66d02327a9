#include "CT/indexdb/save_journal.h"

#include <cerrno>
#include <charconv>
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

// Whether anything of a save is left beside the database: its journal, a temporary or a backup.
bool AnyLeftOver(FileSystem& files, const DatabaseNames& names) {
  if (Exists(files, names.journal) || Exists(files, names.journal_temp)) return true;
  for (int i = 0; i < kDatabaseFileCount; ++i) {
    if (Exists(files, names.temps[i]) || Exists(files, names.backups[i])) return true;
  }
  return false;
}

// Whether there was anything to remove.
bool RemoveLeftOvers(FileSystem& files, const DatabaseNames& names) {
  bool removed = false;
  auto remove = [&files, &removed](const std::string& name) {
    if (!Exists(files, name)) return;
    files.Remove(name);
    removed = true;
  };
  for (int i = 0; i < kDatabaseFileCount; ++i) {
    remove(names.temps[i]);
    remove(names.backups[i]);
  }
  remove(names.journal_temp);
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

int OpenLock(FileSystem& files, const std::string& path, bool make,
             std::unique_ptr<LockFile>& lock) {
  return Uninterrupted([&] { return files.OpenLock(path, make, lock); });
}

int Lock(LockFile& lock, bool exclusive) {
  return Uninterrupted([&] { return lock.Lock(exclusive); });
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
      lock_.reset();
    }
    RecoverDatabase(files, names);
    return;
  }
  // A reader goes on without the lock where it cannot be had: the folder may be one it may only
  // read, where no save can happen either. Nor does it make a lock file for a database without
  // an index file, which the open is about to report missing: a save renames the index file
  // last, so that one found later comes with the other six.
  const bool make = files.Identify(names.files[kIndexFileNumber]).exists;
  bool locked = OpenLock(files, names.lock, make, lock_) == 0 && Lock(*lock_, false) == 0;
  if (!locked) lock_.reset();
  if (!AnyLeftOver(files, names)) return;
  // Left-overs seen under the shared lock are a save's that ended without finishing: the
  // exclusive lock, taken now, makes sure that no other reader is in the midst of recovering.
  if (locked) locked = Lock(*lock_, true) == 0;
  if (locked) {
    RecoverDatabase(files, names);
  } else if (Exists(files, names.journal)) {
    // Without the lock only the journal is seen to: a database that a cut-short save left half
    // renamed must not be read, while temporaries in the way of nothing can wait for a save.
    RecoverDatabase(files, names);
  }
}

DatabaseLock::~DatabaseLock() = default;

DatabaseLock LockForReading(FileSystem& files, const std::string& index_file) {
  return DatabaseLock(files, NamesOf(BaseNameOf(index_file)), DatabaseLock::Use::kRead);
}

}  // namespace ct
