/*
 * Groups the catalogue's tracks by album name in one pass, then walks the finished groups and
 * hangs each under one of two roots, chosen by looking its tracks up again and comparing their
 * artists. The tree nodes keep pointers to the groups, so these stay in the chain after the build.
 */
#include "CT/browse/album_split.h"

#include <string>
#include <string_view>

#include "CT/browse/browse_node.h"
#include "CT/browse/build_steps.h"
#include "CT/text.h"

namespace ct {

using build_steps::SeekTo;

namespace {

const std::string& CompilationsText() {
  static const std::string text = Utf8ToCp1251("Сборники");
  return text;
}

const std::string& AlbumsText() {
  static const std::string text = Utf8ToCp1251("Альбомы");
  return text;
}

// Whether every track of `album` carries the same artist name as the one before it; the test
// stops at the first change, so a compilation costs no more seeks than its first other artist.
bool OneArtist(TagList& list, const Check& album) {
  const std::string_view entries = album.Indices;
  const size_t n = IndexListCount(entries);
  if (n == 0) return true;
  std::string_view previous;
  if (TagRecord* r = SeekTo(list, IndexListEntry(entries, 0))) previous = r->Artist;
  bool one_artist = true;
  // With artists A, A, B, A the loop ends after position 2 and the last entry is never sought.
  for (size_t position = 1; position < n && one_artist; ++position) {
    TagRecord* r = SeekTo(list, IndexListEntry(entries, position));
    if (r == nullptr) continue;
    if (r->Artist != previous) one_artist = false;
    previous = r->Artist;
  }
  return one_artist;
}

}  // namespace

void BuildAlbumSplit(TagList& list, CheckChain& chain, TreeView& tree) {
  TreeUpdate update(tree);
  AddCheckLevel(chain);
  // Taken only after AddCheckLevel, which moves LastLink to the new level that RecordName fills.
  CheckList& level = chain.LastLink->List;

  list.Current = list.First;
  for (TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    RecordName(chain, r->Album, r->Index);
  }
  list.Current = list.First;

  const TreeNode compilations = tree.AddRoot(CompilationsText());
  tree.SetImage(compilations, 3);
  const TreeNode albums = tree.AddRoot(AlbumsText());
  tree.SetImage(albums, 3);

  // RecordName left the cursor on the last group it touched, so the walk has to rewind. With no
  // tracks First is still the sentinel, and both roots stay childless.
  level.Current = level.First;
  while (level.Current->Next != nullptr) {
    Check* album = level.Current;
    const TreeNode parent = OneArtist(list, *album) ? albums : compilations;
    const TreeNode node =
        tree.AddChild(parent, album->Name, std::make_unique<BrowseNodeData>(album, list));
    tree.SetImage(node, 3);
    level.Current = album->Next;
  }
  tree.SortChildren(compilations);
  tree.SortChildren(albums);
}

}  // namespace ct
