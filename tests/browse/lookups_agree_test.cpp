// Whole commands with the lookups beside the chains against the same commands walking every
// chain (the name groups' lists kept without a lookup, the records found by the walks of
// fakes/record_walks.h): on random catalogues, both give the same trees, the same tracks for
// every node, the same database bytes, the same playlists and the same cursor positions
// afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CT/browse/album_split.h"
#include "CT/browse/check_chain.h"
#include "CT/browse/genre_tree.h"
#include "CT/browse/tree_selection.h"
#include "CT/catalog/check_list.h"
#include "CT/catalog/selection_list.h"
#include "CT/playback/playlist.h"
#include "browse/browse_fixture.h"
#include "fakes/files.h"
#include "fakes/record_walks.h"
#include "indexdb/db_fixture.h"

namespace {

// Names that repeat, differ only in case, are empty, or are a level's placeholder: the cases in
// which a lookup could part from the walk.
std::string Pick(std::mt19937& random, const char* stem, uint32_t distinct) {
  switch (random() % 16) {
    case 0:
      return "";
    case 1:
      return "dfhdfhdf";
    case 2:
      return std::string(stem) + "A";
    case 3:
      return std::string(stem) + "a";
    default:
      return stem + std::to_string(random() % distinct);
  }
}

// `index` moved on by `steps`, wrapping from INT32_MAX to INT32_MIN as RecordCounter does.
int32_t Step(int32_t index, int64_t steps) {
  return static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(steps));
}

// A catalogue made from `seed` alone, so that both runs get the same one. Sometimes the very
// first names are the placeholder, which a fresh level finds on its sentinel. Some are numbered
// across the counter's wrap from INT32_MAX to INT32_MIN: in their middle, after their first
// record, after their last (the open's records then start at INT32_MIN), or in the open's only.
void StartRandomCatalog(uint32_t seed) {
  std::mt19937 random(seed);
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = seed % 3 == 0 ? 0 : static_cast<int32_t>(random() % 5000);
  const uint32_t records = seed % 7 == 0 ? 0 : random() % 1500;
  if (seed % 6 == 5) {
    const int64_t n = records;
    const int64_t before_wrap[] = {n / 2, 0, n - 1, n + n / 2};
    ct::RecordCounter = Step(INT32_MAX, -before_wrap[(seed / 6) % 4]);
  }
  const uint32_t distinct = 1 + random() % 200;
  for (uint32_t i = 0; i < records; ++i) {
    const bool placeholder_start = seed % 4 == 0 && i < 3;
    const std::string genre = placeholder_start ? "dfhdfhdf" : Pick(random, "g", 1 + distinct / 8);
    const std::string artist = placeholder_start ? "dfhdfhdf" : Pick(random, "ar", distinct);
    const std::string album = placeholder_start ? "dfhdfhdf" : Pick(random, "al", distinct);
    ct::AppendFields(ct::Catalog, "/m/" + std::to_string(i) + ".mp3", "t" + std::to_string(i % 50),
                     artist, album, i % 3 == 0 ? "" : "c", genre, -1, 1990);
  }
}

// Where the catalogue's cursor stands, counted from First (-1 when absent).
int64_t CursorPosition(const ct::TagList& list) {
  int64_t n = 0;
  for (const ct::TagRecord* r = list.First; r != nullptr; r = r->Next, ++n) {
    if (r == list.Current) return n;
  }
  return -1;
}

// Everything the commands left behind that anything reads later.
struct Outcome {
  std::vector<std::string> steps;  // one text per observation, in order

  void Note(std::string text) { steps.push_back(std::move(text)); }
};

// How a run finds groups and records: the trees' lists keep a lookup from `lookup_from` nodes on
// (INT32_MAX: never), and with `walk_records` the records of a node's tracks and of a playlist
// are found by the reference walks instead of the library's lookups.
struct Finding {
  int32_t lookup_from;
  bool walk_records;
};

// IndexListToSelection, each track found by walking from the first record.
int32_t WalkedSelection(ct::TagList& list, ct::SelectionList& selection, std::string_view indices) {
  ct::InitSelection(selection);
  selection.Source = list.Store;
  int32_t missing = 0;
  for (size_t i = 0; i < ct::IndexListCount(indices); ++i) {
    if (fakes::RefSeekFromFirst(list, ct::IndexListEntry(indices, i))) {
      ct::AppendSelection(selection, list.Current);
    } else {
      ++missing;
    }
  }
  return missing;
}

// WritePlaylist of the catalogue's entries, each record found by walking from the cursor.
ct::PlaylistGaps WalkedPlaylist(ct::TagList& catalog, std::string_view list,
                                const std::string& path) {
  std::vector<const ct::TagRecord*> records;
  for (size_t i = 0; i < ct::IndexListCount(list); ++i) {
    records.push_back(fakes::RefSeek(catalog, ct::IndexListEntry(list, i)) ? catalog.Current
                                                                           : nullptr);
  }
  const ct::CodePage page =
      catalog.Store != nullptr ? catalog.Store->code_page() : ct::CodePage::kCp1251;
  return ct::WritePlaylist(fakes::Disk(), records, path,
                           std::vector<ct::CodePage>(records.size(), page));
}

// Builds both trees, lists every browse node, writes playlists, saves, then opens the saved
// database and builds and lists again, noting what each step gives.
Outcome RunCommands(uint32_t seed, const std::string& folder, Finding finding) {
  Outcome out;
  StartRandomCatalog(seed);
  ct::CheckChain chain;
  chain.LookupFrom = finding.lookup_from;
  fakes::FakeTree tree;
  ct::BuildGenreTree(ct::Catalog, chain, tree);
  ct::BuildAlbumSplit(ct::Catalog, chain, tree);
  out.Note("tree\n" + browse_test::Dump(tree));
  out.Note("cursor after the builds " + std::to_string(CursorPosition(ct::Catalog)));

  auto note_selection = [&](const char* label, int32_t missing,
                            const ct::SelectionList& selection) {
    std::string text = std::string(label) + " missing " + std::to_string(missing) + ":";
    for (const ct::SelectionNode* s = selection.FirstNode; s->Next != nullptr; s = s->Next) {
      text += ' ' + std::to_string(s->Record->Index);
    }
    text += " cursor " + std::to_string(CursorPosition(ct::Catalog));
    out.Note(text);
  };
  auto list_every_node = [&](const char* label) {
    tree.Walk([&](ct::TreeNode node, int) {
      const auto* data = dynamic_cast<const ct::BrowseNodeData*>(tree.Data(node));
      if (data == nullptr) return;
      ct::SelectionList selection;
      ct::TagList own;
      note_selection(label,
                     finding.walk_records ? WalkedSelection(ct::NodeCatalogue(*data, own),
                                                            selection, data->Group->Indices)
                                          : ct::BrowseNodeToSelection(*data, selection),
                     selection);
    });
  };
  list_every_node("node");

  // Selections and playlists of indices in and around the catalogue. The groups of the trees
  // record no negative index, so only these reach the records past the counter's wrap; each
  // playlist seeks on from where its selection left the cursor.
  std::mt19937 random(seed * 31 + 1);
  for (int p = 0; p < 3; ++p) {
    ct::IndexList entries;
    const int32_t first = ct::Catalog.First->Next != nullptr ? ct::Catalog.First->Index : 0;
    const int64_t count = static_cast<int64_t>(ct::RecordCount(ct::Catalog));
    for (int i = 0; i < 40; ++i) {
      ct::IndexListAdd(entries, Step(first, -2 + static_cast<int64_t>(random() % (count + 5))));
    }
    // The cursor after a playlist stands where its last lookup left it, also a missed one.
    if (p == 1) ct::IndexListAdd(entries, Step(first, -1));
    if (p == 2) ct::IndexListAdd(entries, Step(first, count));
    ct::SelectionList selection;
    note_selection("selection",
                   finding.walk_records ? WalkedSelection(ct::Catalog, selection, entries)
                                        : ct::IndexListToSelection(ct::Catalog, selection, entries),
                   selection);
    const std::string path = folder + "/list.m3u";
    const ct::PlaylistGaps gaps =
        finding.walk_records ? WalkedPlaylist(ct::Catalog, entries, path)
                             : ct::WritePlaylist(fakes::Disk(), ct::Catalog, entries, path);
    out.Note("playlist missing " + std::to_string(gaps.missing) + " cursor " +
             std::to_string(CursorPosition(ct::Catalog)) + "\n" + dbtest::ReadBytes(path));
  }

  const std::string base = folder + "/db";
  ct::SaveIndex(fakes::Disk(), base, ct::Catalog);
  for (const std::string& bytes : dbtest::DatabaseBytes(base)) out.Note("file\n" + bytes);
  out.Note("cursor after the save " + std::to_string(CursorPosition(ct::Catalog)));

  // An open places its records in memory of its own, then numbers them on from the counter.
  ct::InitTagList(ct::Catalog);
  ct::OpenIndex(fakes::Disk(), ct::IndexFileName(base), ct::Catalog);
  ct::BuildGenreTree(ct::Catalog, chain, tree);
  ct::BuildAlbumSplit(ct::Catalog, chain, tree);
  out.Note("tree after the open\n" + browse_test::Dump(tree));
  // The nodes of the first build now look their indices up in a catalogue of their own.
  list_every_node("after the open");
  return out;
}

class LookupsAgree : public dbtest::TempDir {};

TEST_F(LookupsAgree, TreesSelectionsPlaylistsAndDatabaseBytes) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcome walked = RunCommands(seed, dir_, {INT32_MAX, true});
    // Every list with a lookup, and then the lookups as they start by default.
    for (int32_t from : {1, ct::kCheckLookupFrom}) {
      SCOPED_TRACE("lookups from " + std::to_string(from));
      const Outcome looked = RunCommands(seed, dir_, {from, false});
      ASSERT_EQ(walked.steps.size(), looked.steps.size());
      for (size_t i = 0; i < walked.steps.size(); ++i) {
        ASSERT_EQ(walked.steps[i], looked.steps[i]) << "step " << i;
      }
    }
    fakes::ResetGlobals();
  }
}

}  // namespace
