#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/indexdb/index_format.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"
#include "fakes/files.h"
#include "fakes/global_state.h"

namespace dbtest {

namespace fs = std::filesystem;

// The 4 little-endian bytes of `v`, to spell out expected file contents.
inline std::string W(int64_t v) {
  std::string out;
  ct::AppendWord(out, static_cast<uint32_t>(v));
  return out;
}

// The file's bytes; empty for a missing file or a folder.
inline std::string ReadBytes(const std::string& path) {
  if (!fs::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Inverts every bit of the byte at `offset` of `file`.
inline void FlipByte(const std::string& file, size_t offset) {
  std::string bytes = ReadBytes(file);
  bytes.at(offset) = static_cast<char>(~bytes[offset]);
  WriteBytes(file, bytes);
}

// The seven file names of base `base`, field files first.
inline std::vector<std::string> DatabaseFiles(const std::string& base) {
  std::vector<std::string> names;
  for (int f = 0; f < ct::kFieldCount; ++f) names.push_back(ct::FieldFileName(base, f));
  names.push_back(ct::IndexFileName(base));
  return names;
}

// The bytes of every file of a database, to compare before and after.
inline std::vector<std::string> DatabaseBytes(const std::string& base) {
  std::vector<std::string> bytes;
  for (const auto& name : DatabaseFiles(base)) bytes.push_back(ReadBytes(name));
  return bytes;
}

struct Track {
  std::string path, title, artist, album, comment, genre;
  int32_t track = -1, year = -1;
};

// A started list holding `tracks` in order.
inline ct::TagList MakeList(const std::vector<Track>& tracks) {
  ct::TagList list;
  ct::InitTagList(list);
  for (const auto& t : tracks) {
    ct::AppendFields(list, t.path, t.title, t.artist, t.album, t.comment, t.genre, t.track, t.year);
  }
  return list;
}

inline std::vector<Track> Tracks(const ct::TagList& list) {
  std::vector<Track> out;
  for (const ct::TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    out.push_back(Track{std::string(r->Path), std::string(r->Title), std::string(r->Artist),
                        std::string(r->Album), std::string(r->Comment), std::string(r->Genre),
                        r->Track, r->Year});
  }
  return out;
}

inline bool operator==(const Track& a, const Track& b) {
  return a.path == b.path && a.title == b.title && a.artist == b.artist && a.album == b.album &&
         a.comment == b.comment && a.genre == b.genre && a.track == b.track && a.year == b.year;
}

inline std::ostream& operator<<(std::ostream& out, const Track& t) {
  return out << '{' << t.path << '|' << t.title << '|' << t.artist << '|' << t.album << '|'
             << t.comment << '|' << t.genre << '|' << t.track << '|' << t.year << '}';
}

// The two tracks of the format's worked example.
inline std::vector<Track> WorkedExample() {
  return {{"D:\\a.mp3", "One", "Abba", "Gold", "", "Pop", 1, 1992},
          {"D:\\b.mp3", "Two", "Abba", "Live", "rip", "Pop", -1, -1}};
}

// A folder of its own for each test, removed with its contents afterwards; the program's globals
// start as at program start.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::ResetGlobals();
    std::string pattern = (Root() / "mp3shelf-indexdb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
    fakes::ResetGlobals();
  }

  // Where the test's folder is made.
  virtual fs::path Root() const { return fs::temp_directory_path(); }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // The names of the entries in the test's folder.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // What a save of base "B" leaves in the test's folder, as Entries() lists them: the seven
  // files and the hidden lock file, which stays.
  static std::set<std::string> SevenNames(const std::string& base = "B") {
    std::set<std::string> names;
    for (const auto& n : DatabaseFiles(base)) names.insert(n);
    names.insert(LockName(base));
    return names;
  }
  static std::string LockName(const std::string& base = "B") { return "." + base + ".lock"; }

  // Saves `tracks` under base `base` in the test's folder and opens the result into a new list.
  ct::TagList SaveAndReopen(const std::vector<Track>& tracks, const std::string& base = "B") {
    ct::TagList saved = MakeList(tracks);
    ct::SaveIndex(files(), Path(base), saved);
    ct::TagList opened;
    ct::InitTagList(opened);
    ct::OpenIndex(files(), ct::IndexFileName(Path(base)), opened);
    return opened;
  }

  std::string dir_;

 public:
  // The file system that the fixtures' helpers go through: the disk, or the one a Through of the
  // test names while it lives.
  ct::FileSystem& files() { return *files_; }
  class Through {
   public:
    Through(TempDir& test, ct::FileSystem& files) : test_(test), before_(test.files_) {
      test.files_ = &files;
    }
    ~Through() { test_.files_ = before_; }
    Through(const Through&) = delete;
    Through& operator=(const Through&) = delete;

   private:
    TempDir& test_;
    ct::FileSystem* before_;
  };

 private:
  ct::FileSystem* files_ = &fakes::Disk();
};

}  // namespace dbtest
