#include "CT/indexdb/field_tree.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "CT/error.h"
#include "CT/indexdb/file_errors.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/save_journal.h"
#include "CT/indexdb/stored_database.h"
#include "CT/text.h"

namespace ct {

namespace {

struct StoredGroup {
  std::string_view name;  // points into the file's bytes
  int32_t offset = 0;     // where its entry starts, the offset its records carry
  std::vector<int32_t> positions;
};

int32_t WordAt(std::string_view bytes, uint64_t at) {
  return static_cast<int32_t>(ReadWord(bytes.data() + at));
}

// The groups of a group file in table order. Everything read is checked against the bytes the
// file holds, and the table is walked by its count of pairs, so the walk always ends. The
// entries must not overlap one another or the table, and name no more positions than the index
// file `index_name` has records, each one of them: then the groups, their names and their
// positions together take no more memory than the file's bytes, however the table is made.
std::vector<StoredGroup> ReadCheckedGroups(FileSystem& files, const std::string& name,
                                           std::string_view bytes, const std::string& index_name) {
  const uint64_t size = bytes.size();
  const GroupTableFrame frame = FindGroupTable(bytes);
  const uint32_t words = frame.words;
  switch (frame.fault) {
    case GroupTableFrame::kSound:
      break;
    case GroupTableFrame::kTooShort:
      throw DamagedFile(name, "it is too short to hold a group table");
    case GroupTableFrame::kDoesNotFit:
      throw DamagedFile(name, "its group table of " + std::to_string(words) +
                                  " words does not fit in its " + std::to_string(size) + " bytes");
    case GroupTableFrame::kOdd:
      throw DamagedFile(name, "its group table of " + std::to_string(words) +
                                  " words does not end 4 bytes before the end of the file");
  }
  const uint64_t table = frame.start;
  const uint64_t records = IndexRecordCount(files, index_name);

  struct Entry {
    int64_t offset, length, count;
    uint64_t end;  // the byte after its last position
  };
  std::vector<Entry> entries;
  entries.reserve(words / 2);
  uint64_t positions = 0;
  for (uint64_t at = table; at < size - kWordSize; at += kGroupTablePairSize) {
    const int64_t offset = WordAt(bytes, at);
    const int64_t length = WordAt(bytes, at + kWordSize);
    const std::string where = "the group at offset " + std::to_string(offset);
    if (length <= 0) {
      throw DamagedFile(name, where + " has a name of length " + std::to_string(length));
    }
    if (offset < 0 || static_cast<uint64_t>(offset + length) + kWordSize > size) {
      throw DamagedFile(name, where + " reaches past the end of the file");
    }
    const uint64_t count_at = static_cast<uint64_t>(offset + length);
    const int64_t count = WordAt(bytes, count_at);
    if (count == 0) throw DamagedFile(name, where + " has a count of 0");
    const uint64_t end = count_at + kWordSize + static_cast<uint64_t>(count) * kWordSize;
    if (count < 0 || end > size) {
      throw DamagedFile(name, where + " with a count of " + std::to_string(count) +
                                  " reaches past the end of the file");
    }
    if (end > table) throw DamagedFile(name, where + " reaches into the group table");
    positions += static_cast<uint64_t>(count);
    if (positions > records) {
      throw DamagedFile(name, "its groups name more positions than the " + std::to_string(records) +
                                  " records of \"" + index_name + "\"");
    }
    entries.push_back({offset, length, count, end});
  }

  // The entries in the order of their offsets: each must end before the next begins.
  std::vector<const Entry*> by_offset(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) by_offset[i] = &entries[i];
  std::sort(by_offset.begin(), by_offset.end(),
            [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
  for (size_t i = 1; i < by_offset.size(); ++i) {
    const Entry& before = *by_offset[i - 1];
    const Entry& e = *by_offset[i];
    if (e.offset == before.offset) {
      throw DamagedFile(name, "the group at offset " + std::to_string(e.offset) +
                                  " is named by more than one pair of its group table");
    }
    if (static_cast<uint64_t>(e.offset) < before.end) {
      throw DamagedFile(name, "the group at offset " + std::to_string(e.offset) +
                                  " overlaps the group at offset " + std::to_string(before.offset));
    }
  }

  std::vector<StoredGroup> groups;
  groups.reserve(entries.size());
  for (const Entry& e : entries) {
    const uint64_t count_at = static_cast<uint64_t>(e.offset + e.length);
    StoredGroup g;
    g.name = bytes.substr(static_cast<size_t>(e.offset), static_cast<size_t>(e.length));
    g.offset = static_cast<int32_t>(e.offset);
    g.positions.resize(static_cast<size_t>(e.count));
    for (size_t i = 0; i < g.positions.size(); ++i) {
      const int32_t position = WordAt(bytes, count_at + kWordSize * (i + 1));
      if (position < 0 || static_cast<uint64_t>(position) >= records) {
        throw DamagedFile(name, "the group at offset " + std::to_string(e.offset) +
                                    " names the position " + std::to_string(position) +
                                    ", which is not one of the " + std::to_string(records) +
                                    " records of \"" + index_name + "\"");
      }
      g.positions[i] = position;
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

std::vector<StoredGroup> ReadGroups(FileSystem& files, const std::string& name,
                                    std::string_view bytes, const std::string& index_name) {
  try {
    return ReadCheckedGroups(files, name, bytes, index_name);
  } catch (const std::bad_alloc&) {
    throw FileError("Cannot read file", name, files.ErrorText(ENOMEM));
  }
}

// Gives the records appended while it lives the indices 0, 1, ... and then puts RecordCounter
// back, also when reading fails.
class CounterFromZero {
 public:
  CounterFromZero() : saved_(RecordCounter) { RecordCounter = 0; }
  ~CounterFromZero() { RecordCounter = saved_; }
  CounterFromZero(const CounterFromZero&) = delete;
  CounterFromZero& operator=(const CounterFromZero&) = delete;

 private:
  int32_t saved_;
};

// LoadFieldTree, under `held` or, when that is null, under a lock of its own, which is let go
// of before the tree is touched.
void AddFieldBranch(FileSystem& files, const std::string& index_file, TreeView& tree,
                    std::string_view field, const DatabaseLock* held) {
  const std::string name = FieldFileName(BaseNameOf(index_file), field);
  FileBytes bytes;
  std::vector<StoredGroup> groups;
  {
    std::optional<DatabaseLock> lock;
    if (held == nullptr) {
      lock.emplace(files, NamesOf(BaseNameOf(index_file)), DatabaseLock::Use::kRead);
    }
    ReadDatabaseFile(files, name, bytes);
    groups = ReadGroups(files, name, bytes.view(), IndexFileName(BaseNameOf(index_file)));
  }

  TreeUpdate update(tree);
  const TreeNode first = tree.FirstNode();
  if (!first) throw Error("Invalid index");
  const TreeNode branch = tree.AddChild(first, field, nullptr);
  for (StoredGroup& g : groups) {
    auto data = std::make_unique<TreeData>();
    data->FieldName = std::string(field);
    data->PositionCount = static_cast<int32_t>(g.positions.size());
    data->Positions = std::move(g.positions);
    data->IndexFile = index_file;
    data->GroupName = std::string(g.name);
    data->GroupOffset = g.offset;
    tree.AddChild(branch, g.name, std::move(data));
  }
  tree.SortChildren(branch);
}

}  // namespace

void LoadFieldTree(FileSystem& files, const std::string& index_file, TreeView& tree,
                   std::string_view field) {
  AddFieldBranch(files, index_file, tree, field, nullptr);
}

void LoadFieldTree(FileSystem& files, const std::string& index_file, TreeView& tree,
                   std::string_view field, const DatabaseLock& held) {
  AddFieldBranch(files, index_file, tree, field, &held);
}

TagList ReadStoredTracks(FileSystem& files, const TreeData& data) {
  const StoredDatabase db = [&files, &data] {
    const DatabaseLock lock = LockForReading(files, data.IndexFile);
    return StoredDatabase(files, data.IndexFile);
  }();
  TagList tracks;
  InitTagList(tracks);
  CounterFromZero counter;
  IndexRecord record;
  std::string_view texts[kFieldCount];
  // The field whose group the node shows: each record read must still be in that very group, or
  // the database has been saved over since its groups were loaded and these are other tracks.
  int field = 0;
  while (field < kFieldCount && FieldSuffixes[field] != data.FieldName) ++field;
  for (const int32_t position : data.Positions) {
    if (position < 0 || static_cast<size_t>(position) >= db.RecordCount()) {
      throw DamagedFile(db.index_name(),
                        "it holds no record at position " + std::to_string(position));
    }
    db.ReadRecord(static_cast<size_t>(position), record, texts);
    if (field == kFieldCount || record.Offsets[field] != data.GroupOffset ||
        texts[field] != data.GroupName) {
      throw Error("The database \"" + db.index_name() +
                  "\" has changed since its groups were loaded: the record at position " +
                  std::to_string(position) + " is no longer in the group \"" +
                  Cp1251ToUtf8(data.GroupName) + "\".");
    }
    AppendFields(tracks, texts[kPathField], texts[kTitleField], texts[kArtistField],
                 texts[kAlbumField], texts[kCommentField], texts[kGenreField], record.Track,
                 record.Year);
  }
  tracks.Current = tracks.First;
  return tracks;
}

}  // namespace ct
