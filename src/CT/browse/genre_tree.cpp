#include "CT/browse/genre_tree.h"

#include <string>

#include "CT/browse/browse_node.h"
#include "CT/browse/build_steps.h"
#include "CT/text.h"

namespace ct {

using build_steps::ForEachEntryRecord;
using build_steps::SeekTo;

namespace {

const std::string& RootText() {
  static const std::string text = Utf8ToCp1251("Дерево поиска");
  return text;
}

TreeNode AddGroupNode(TreeView& tree, TreeNode parent, Check* group, const TagList& list,
                      int32_t image) {
  TreeNode node = tree.AddChild(parent, group->Name, std::make_unique<BrowseNodeData>(group, list));
  tree.SetImage(node, image);
  return node;
}

// Takes the entries of `group` and then opens a new, empty working level for its sub-groups. The
// entries are read in place: nothing adds to a group of an outer level while its sub-levels are
// built.
std::string_view OpenSubLevel(CheckChain& chain, const Check& group) {
  const std::string_view entries = group.Indices;
  AddCheckLevel(chain);
  return entries.substr(0, IndexListCount(entries) * 4);
}

// The saved outer header goes back into the last link, which is the level just used: the walk of
// the outer level resumes one node further on, and that position is saved again.
void RestoreAndStep(CheckChain& chain, CheckList& saved) {
  CheckList& working = chain.LastLink->List;
  working = saved;
  working.Current = working.Current->Next;
  saved = working;
}

}  // namespace

void BuildGenreTree(TagList& list, CheckChain& chain, TreeView& tree) {
  TreeUpdate update(tree);
  InitCheckChain(chain);
  AddCheckLevel(chain);

  list.Current = list.First;
  for (TagRecord* r = list.First; r != nullptr && r->Next != nullptr; r = r->Next) {
    RecordName(chain, r->Genre, r->Index);
  }
  list.Current = list.First;

  const TreeNode root = tree.AddRoot(RootText());

  // Every reference to the working level goes through the chain's last link, which changes as
  // the walk descends and is overwritten as it comes back up.
  auto working = [&chain]() -> CheckList& { return chain.LastLink->List; };

  working().Current = working().First;
  CheckList saved_genres = working();
  while (working().Current->Next != nullptr) {
    Check* genre = working().Current;
    const TreeNode genre_node = AddGroupNode(tree, root, genre, list, 1);
    ForEachEntryRecord(list, OpenSubLevel(chain, *genre), &TagRecord::Artist,
                       [&chain](const TagRecord& r) { RecordName(chain, r.Artist, r.Index); });

    working().Current = working().First;
    CheckList saved_artists = working();
    while (working().Current->Next != nullptr) {
      Check* artist = working().Current;
      const TreeNode artist_node = AddGroupNode(tree, genre_node, artist, list, 2);
      ForEachEntryRecord(list, OpenSubLevel(chain, *artist), &TagRecord::Album,
                         [&chain](const TagRecord& r) { RecordName(chain, r.Album, r.Index); });

      working().Current = working().First;
      while (working().Current->Next != nullptr) {
        Check* album = working().Current;
        AddGroupNode(tree, artist_node, album, list, 3);
        working().Current = album->Next;
      }
      tree.SortChildren(artist_node);
      RestoreAndStep(chain, saved_artists);
    }
    tree.SortChildren(genre_node);
    RestoreAndStep(chain, saved_genres);
  }
  tree.SortChildren(root);
}

}  // namespace ct
