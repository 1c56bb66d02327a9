// The folders of this machine's file system as the scan walks them, against the reference lister
// of the tests.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CT/scan/scan_folder.h"
#include "fakes/files.h"
#include "scan/reference_scan.h"
#include "scan/temp_tree.h"

namespace {

// Checks the matching of names against masks, and the listing, opening and tail reading of
// folders. The mask tests compare results alone and touch no files. The folder tests each build a
// temporary tree and open it by Walked through fakes::Disk(); Names then lists it and filters by
// mask for comparison with literal lists. The last test instead sets a whole listing beside what
// DirLister gives for the same path, so the two must agree in order as well as in content.
TEST(MatchesMaskTest, Wildcards) {
  const struct {
    const char* name;
    const char* mask;
    bool want;
  } kCases[] = {
      {"song.mp3", "*.mp3", true},       {"SONG.MP3", "*.mp3", true},
      {"Song.Mp3", "*.MP3", true},       {".mp3", "*.mp3", true},
      {"mp3", "*.mp3", false},           {"song.mp3x", "*.mp3", false},
      {"song.mp3.mp3", "*.mp3", true},   {"song.mp3.ogg", "*.mp3", false},
      {"", "*", true},                   {"anything", "*", true},
      {"abc", "a?c", true},              {"ac", "a?c", false},
      {"a.b", "*.*", true},              {"ab", "*.*", false},
      {"\xC0.mp3", "\xE0*", false},      // only ASCII letters fold
      {"\xC0.mp3", "\xC0*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"a", "*a", true},                 {"A", "*a", true},
      {"ong.mp3", "*song.mp3", false},   {"song.mp3", "*song.mp3", true},
      {"\xC0.MP3", "*.mp3", true},       {"\xC0.mp3", "*\xE0.mp3", false},
      {"song.mp", "*.mp3", false},       {"song.mp3", "*.mp?", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(ct::MatchesMask(c.name, c.mask), c.want);
  }
}

// A "*" and an ending is matched at the name's end; "**" and the same ending goes through the
// whole match, which must agree with it for every name.
TEST(MatchesMaskTest, AStarAndAnEndingMatchAsTheWholeMatchDoes) {
  std::mt19937 rng(20261225);
  // No "*" or "?" here, so an ending is always literal text. 0xC0 and 0xE0 differ by 0x20, as "A"
  // and "a" do, and would show a fold that reached past ASCII.
  const std::string letters = "aAmMpP3.\xC0\xE0 ";
  auto text = [&](size_t most) {
    // Lengths run from 0 to `most` inclusive, so an empty ending (the masks "*" and "**") and an
    // ending longer than the name both come up.
    std::string t(std::uniform_int_distribution<size_t>(0, most)(rng), ' ');
    std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
    for (char& c : t) c = letters[pick(rng)];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string name = text(8), ending = text(4);
    SCOPED_TRACE(name + " ~ *" + ending);
    EXPECT_EQ(ct::MatchesMask(name, "*" + ending), ct::MatchesMask(name, "**" + ending));
  }
}

// The folder at `path` open for a walk; null when it cannot be opened.
std::unique_ptr<ct::Folder> Walked(const std::string& path) {
  std::unique_ptr<ct::Folder> folder;
  // The error code is dropped: a failed open is told by the pointer staying null, which callers
  // must test before use.
  fakes::Disk().OpenFolder(path, folder);
  return folder;
}

// The names of the folder at `path` that match `mask`, as the file system lists them.
std::vector<std::string> Names(const std::string& path, std::string_view mask,
                               std::vector<bool>* is_dir = nullptr) {
  const std::unique_ptr<ct::Folder> folder = Walked(path);
  // A folder that cannot be opened gives the same empty result as one where nothing matches.
  if (!folder) return {};
  ct::FolderListing listing;
  // ASSERT_EQ needs a function returning void, so a failed listing is only recorded here and the
  // loop goes on over what the listing holds.
  EXPECT_EQ(0, folder->List(listing));
  std::vector<std::string> out;
  for (const ct::DirEntry& e : listing.entries) {
    if (!ct::MatchesMask(e.name, mask)) continue;
    out.emplace_back(e.name);
    // Pushed only for names that are kept, so is_dir[i] belongs to the i-th name returned. The
    // vector is not cleared first: callers pass an empty one.
    if (is_dir != nullptr) is_dir->push_back(e.is_dir);
  }
  return out;
}

TEST(FolderTest, ListsInCompareNamesOrderWithBytesBreakingTies) {
  fakes::TempTree tree;
  for (const char* name : {"b.mp3", "B.mp3", "a.mp3", "_.mp3", "ab.mp3", ".x.mp3", "c.txt"}) {
    tree.File(name, "");
  }
  tree.Folder("D.mp3");
  std::vector<bool> is_dir;
  // Case is ignored first: "a.mp3" precedes "ab.mp3" because "." (0x2E) is below any letter.
  // "B.mp3" and "b.mp3" then tie, and the bytes decide, 0x42 before 0x62. "_" (0x5F) comes after
  // "D", which fits letters compared as capitals (0x41 to 0x5A); as small letters they would
  // follow it.
  EXPECT_EQ(
      Names(tree.root(), "*.mp3", &is_dir),
      (std::vector<std::string>{".x.mp3", "a.mp3", "ab.mp3", "B.mp3", "b.mp3", "D.mp3", "_.mp3"}));
  EXPECT_TRUE(is_dir[5]);
  EXPECT_FALSE(is_dir[4]);

  const std::vector<std::string> all = Names(tree.root(), "*");
  // Seven files, the folder D.mp3 and the two dot entries. The size is asserted because the next
  // lines index the vector.
  ASSERT_EQ(all.size(), 10u);  // with "." and ".."
  EXPECT_EQ(all[0], ".");
  EXPECT_EQ(all[1], "..");

  // Names alike in their first eight bytes but for case are ordered by the bytes after them.
  fakes::TempTree alike;
  for (const char* name : {"song no 9.mp3", "SONG NO 10.mp3", "Song No 1.mp3", "song no", "Song No",
                           "\xC0song no.mp3", "\xE0song.mp3"}) {
    alike.File(name, "");
  }
  // After the common "song no " come "1.mp3", "10.mp3" and "9.mp3": "." (0x2E) is below "0"
  // (0x30), so 1 precedes 10, and 10 precedes 9 as text, not as a number. The bytes 0xC0 and 0xE0
  // must compare as unsigned, or they would come before the ASCII letters.
  EXPECT_EQ(Names(alike.root(), "*.mp3"),
            (std::vector<std::string>{"Song No 1.mp3", "SONG NO 10.mp3", "song no 9.mp3",
                                      "\xC0song no.mp3", "\xE0song.mp3"}));
  // These names have only seven bytes and differ in case alone, so the tie is broken by "S" (0x53)
  // before "s" (0x73).
  EXPECT_EQ(Names(alike.root(), "*o"), (std::vector<std::string>{"Song No", "song no"}));
}

TEST(FolderTest, LinksCountAsWhatTheyPointAt) {
  fakes::TempTree tree;
  tree.Folder("dir");
  tree.File("file", "");
  tree.Link("to_dir", "dir");
  tree.Link("to_file", "file");
  tree.Link("dangling", "nowhere");
  // A link to itself never resolves, so opening it gives ELOOP, where the dangling link gives
  // ENOENT.
  tree.Link("loop", "loop");
  std::vector<bool> is_dir;
  const std::vector<std::string> names = Names(tree.root(), "*", &is_dir);
  std::vector<std::string> dirs;
  for (size_t i = 0; i < names.size(); ++i) {
    if (is_dir[i]) dirs.push_back(names[i]);
  }
  EXPECT_EQ(dirs, (std::vector<std::string>{".", "..", "dir", "to_dir"}));

  ct::FileSystem& disk = fakes::Disk();
  const auto root = Walked(tree.root());
  const auto via_link = Walked(tree.Path("to_dir"));
  const auto dir = Walked(tree.Path("dir"));
  ASSERT_TRUE(root && via_link && dir);
  // The identity is that of the folder reached, not of the link. A walk that remembers identities,
  // as ReferenceScan does, depends on this to enter a folder once.
  EXPECT_EQ(via_link->id(), dir->id());
  EXPECT_FALSE(root->id() == dir->id());
  std::unique_ptr<ct::Folder> none;
  EXPECT_EQ(ENOTDIR, disk.OpenFolder(tree.Path("file"), none));
  EXPECT_EQ(ENOENT, disk.OpenFolder(tree.Path("missing"), none));
  EXPECT_FALSE(none);

  // The same folders opened by their entries in the root's listing, relative to it.
  ct::FolderListing listing;
  ASSERT_EQ(0, root->List(listing));
  std::map<std::string, int> errors;
  for (const ct::DirEntry& e : listing.entries) {
    std::unique_ptr<ct::Folder> sub;
    // The codes are gathered by name and compared as one map below, so a missing or extra entry
    // fails the test too.
    errors[std::string(e.name)] = root->OpenFolder(e, sub);
    EXPECT_EQ(errors[std::string(e.name)] == 0, sub != nullptr) << e.name;
    if (e.name == "to_dir" || e.name == "dir") {
      EXPECT_EQ(sub->id(), dir->id()) << e.name;
    }
    if (e.name == ".") {
      EXPECT_EQ(sub->id(), root->id());
    }
  }
  EXPECT_EQ(errors, (std::map<std::string, int>{{".", 0},
                                                {"..", 0},
                                                {"dangling", ENOENT},
                                                {"dir", 0},
                                                {"file", ENOTDIR},
                                                {"loop", ELOOP},
                                                {"to_dir", 0},
                                                {"to_file", ENOTDIR}}));
}

TEST(FolderTest, OneListingGivesWhatTheReferenceGivesAndOpensByName) {
  fakes::TempTree tree;
  for (const char* name : {"b.mp3", "B.mp3", "a.MP3", ".x.mp3", "c.txt", "long name.mp3"}) {
    // The 200 bytes of filler keep each file longer than the tail read, and the name at the end
    // shows which file was read and from where.
    tree.File(name, std::string(200, 'x') + name);
  }
  tree.Folder("D.mp3");
  tree.Link("to_dir", "D.mp3");
  tree.Link("dangling.mp3", "nowhere");
  fakes::DirLister lister;
  ct::FolderId lister_id;
  ASSERT_TRUE(lister.List(tree.root(), "*", &lister_id));

  const std::unique_ptr<ct::Folder> folder = Walked(tree.root());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->id(), lister_id);
  ct::FolderListing listing;
  ASSERT_EQ(0, folder->List(listing));
  // Asserted, since the loop uses one index for both lists.
  ASSERT_EQ(listing.entries.size(), lister.entries().size());
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    const ct::DirEntry& e = listing.entries[i];
    EXPECT_EQ(e.name, lister.entries()[i].name);
    EXPECT_EQ(e.is_dir, lister.entries()[i].is_dir) << e.name;
    // Types follow links: in the reference "to_dir" is kFolder, while "dangling.mp3" stays
    // kUnknown because its stat fails.
    EXPECT_EQ(e.type, lister.entries()[i].type) << e.name;
    EXPECT_EQ(e.name.data()[e.name.size()], '\0');  // handed to the OS as it stands
  }

  // Files are opened relative to the folder; a dangling link fails to open as by its path.
  auto entry = [&listing](std::string_view name) {
    for (const ct::DirEntry& e : listing.entries) {
      if (e.name == name) return e;
    }
    // The failure is recorded without leaving the lambda, which must still return an entry.
    ADD_FAILURE() << "no entry " << name;
    return ct::DirEntry{};
  };
  char tail[5];
  const ct::TailResult read = folder->ReadTail(entry("long name.mp3"), tail, 5);
  EXPECT_EQ(read.status, ct::TailStatus::kRead);
  // ReadTail's buffer has no terminating zero, so the length is given.
  EXPECT_EQ(std::string(tail, 5), "e.mp3");
  const ct::TailResult dangling = folder->ReadTail(entry("dangling.mp3"), tail, 5);
  EXPECT_EQ(dangling.status, ct::TailStatus::kOpenFailed);
  EXPECT_EQ(dangling.error, fakes::ReadFileTail(tree.Path("dangling.mp3"), tail, 5).error);
  // A folder is no read failure: it gives kShort, as ReadFileTail does for anything but a regular
  // file.
  EXPECT_EQ(folder->ReadTail(entry("D.mp3"), tail, 5).status, ct::TailStatus::kShort);
}

}  // namespace
