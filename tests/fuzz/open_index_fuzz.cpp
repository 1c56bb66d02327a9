// OpenIndex over a database of seven files carved from one input (fuzz::SplitParts: the six
// field files in field-number order, then the index file). An eighth part that begins with
// "large" makes the index file large: the seventh part repeated until it holds kLargeRecords
// records, then the rest of the eighth; so the open's memory comes from the OS and it reads and
// checks on its helper threads, in several slices of records. The open either refuses the
// database, naming one of its files, or loads every record with the texts its offsets and
// lengths give. A database it loads saves and opens again to the same tracks; the groups stored
// in its files load as field trees, and a group's stored tracks are the records at its
// positions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/node_tree.h"
#include "CT/catalog/tag_list.h"
#include "CT/error.h"
#include "CT/indexdb/field_tree.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"
#include "fakes/memory_file_system.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Expect;

// Enough records that the catalogue's memory and the texts pass 2 MiB, in three slices.
constexpr size_t kLargeRecords = 17000;
constexpr std::string_view kLarge = "large";

struct Database {
  std::string files[ct::kFieldCount + 1];  // the field files, then the index file
  std::string names[ct::kFieldCount + 1];
  std::string index_name;
  size_t records = 0;  // whole records of the index file

  ct::IndexRecord Record(size_t position) const {
    return ct::ReadIndexRecord(files[ct::kFieldCount].data() + position * ct::kIndexRecordSize);
  }
  // Whether every text of record `position` lies inside its field file.
  bool Sound(size_t position) const {
    const ct::IndexRecord r = Record(position);
    for (int f = 0; f < ct::kFieldCount; ++f) {
      const int64_t offset = r.Offsets[f], length = r.Lengths[f];
      if (length < 0) return false;
      if (length > 0 && (offset < 0 || offset + length > int64_t(files[f].size()))) return false;
    }
    return true;
  }
  std::string_view Text(const ct::IndexRecord& r, int f) const {
    if (r.Lengths[f] == 0) return {};
    return std::string_view(files[f]).substr(size_t(r.Offsets[f]), size_t(r.Lengths[f]));
  }
  // Whether `t` holds record `position` as its files give it.
  bool Holds(const ct::TagRecord& t, size_t position) const {
    const ct::IndexRecord r = Record(position);
    return t.Path == Text(r, ct::kPathField) && t.Title == Text(r, ct::kTitleField) &&
           t.Artist == Text(r, ct::kArtistField) && t.Album == Text(r, ct::kAlbumField) &&
           t.Comment == Text(r, ct::kCommentField) && t.Genre == Text(r, ct::kGenreField) &&
           t.Year == r.Year && t.Track == r.Track;
  }
  bool NamesOneFile(std::string_view message) const {
    for (const std::string& name : names) {
      if (fuzz::StartsWith(message, "Damaged database file \"" + name + "\"")) return true;
    }
    return false;
  }
};

struct Track {
  std::string_view path, title, artist, album, comment, genre;
  int32_t year, track;
  bool operator==(const Track&) const = default;
};

std::vector<Track> Tracks(const ct::TagList& list) {
  std::vector<Track> out;
  for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
    out.push_back(
        {r->Path, r->Title, r->Artist, r->Album, r->Comment, r->Genre, r->Year, r->Track});
  }
  return out;
}

// The stored groups of each group file that the loader accepts: each group's tracks are the
// records at its positions, or the read is refused with a message.
void CheckStoredGroups(ct::FileSystem& files, const Database& db) {
  ct::NodeTree tree(ct::ByteOrder());
  const ct::TreeNode root = tree.AddRoot("root");
  for (const char* field : {"genere", "album", "artist"}) {
    try {
      ct::LoadFieldTree(files, db.index_name, tree, field);
    } catch (const ct::Error& e) {
      Expect(db.NamesOneFile(e.what()), "a refused group file is named");
      continue;
    }
    for (const auto* group : ct::NodeTree::NodeOf(root)->children.back()->children) {
      const auto& data = dynamic_cast<const ct::TreeData&>(*group->data);
      try {
        ct::TagList tracks = ct::ReadStoredTracks(files, data);
        size_t i = 0;
        for (const ct::TagRecord* r = tracks.First; r->Next != nullptr; r = r->Next, ++i) {
          Expect(i < data.Positions.size(), "no more tracks than positions");
          const int32_t position = data.Positions[i];
          Expect(position >= 0 && size_t(position) < db.records && db.Sound(size_t(position)) &&
                     db.Holds(*r, size_t(position)),
                 "a stored track is the sound record at its position");
        }
        Expect(i == data.Positions.size(), "one track per position");
      } catch (const ct::Error&) {
        // A position outside the index, a damaged record, or a record no longer in the group.
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  fakes::MemoryFileSystem files;
  const std::string base = "/db/B";
  Database db;
  for (int f = 0; f <= ct::kFieldCount; ++f) {
    if (size_t(f) < parts.size()) db.files[f] = parts[size_t(f)];
    if (f == ct::kFieldCount && parts.size() > 7 && fuzz::StartsWith(parts[7], kLarge) &&
        !db.files[f].empty()) {
      while (db.files[f].size() < kLargeRecords * ct::kIndexRecordSize) db.files[f] += parts[6];
      db.files[f] += parts[7].substr(kLarge.size());
    }
    db.names[f] = f < ct::kFieldCount ? ct::FieldFileName(base, f) : ct::IndexFileName(base);
    files.Put(db.names[f], db.files[f]);
  }
  db.index_name = db.names[ct::kFieldCount];
  db.records = db.files[ct::kFieldCount].size() / ct::kIndexRecordSize;
  bool sound = db.files[ct::kFieldCount].size() % ct::kIndexRecordSize == 0;
  for (size_t k = 0; k < db.records && sound; ++k) sound = db.Sound(k);

  ct::RecordCounter = 0;
  ct::TagList list;
  ct::InitTagList(list);
  bool opened = true;
  try {
    ct::OpenIndex(files, db.index_name, list);
  } catch (const ct::Error& e) {
    Expect(db.NamesOneFile(e.what()), "a refusal names one of the seven files");
    opened = false;
  }
  // Whatever stays loaded is the first records, each as its files give it.
  size_t k = 0;
  for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next, ++k) {
    Expect(k < db.records && db.Sound(k) && db.Holds(*r, k), "a loaded record is its entry");
    Expect(r->Index == int32_t(k), "records are numbered on from the counter");
  }
  CheckStoredGroups(files, db);
  if (!opened) return 0;
  Expect(sound, "a text outside its file or a cut record is refused");
  Expect(k == db.records, "an open loads every record");
  Expect(list.Current == list.First, "the cursor stands on the first record");

  // What was loaded saves as a database that opens to the same tracks and whose group files the
  // field trees take.
  const std::string copy = "/db/C";
  ct::SaveIndex(files, copy, list);
  ct::TagList again;
  ct::InitTagList(again);
  ct::OpenIndex(files, ct::IndexFileName(copy), again);
  Expect(Tracks(again) == Tracks(list), "save and open give the same tracks");
  ct::NodeTree tree(ct::ByteOrder());
  tree.AddRoot("root");
  for (const char* field : {"genere", "album", "artist"}) {
    ct::LoadFieldTree(files, ct::IndexFileName(copy), tree, field);
  }
  return 0;
}
