#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CT/browse/browse_node.h"
#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/text.h"
#include "fakes/fakes.h"

namespace browse_test {

// One track of a fixture catalogue; texts in UTF-8.
struct Track {
  const char* genre;
  const char* artist;
  const char* album;
};

// Starts Catalog anew, numbered from 0, with one record per track in order.
inline void StartCatalog(const std::vector<Track>& tracks) {
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Track& t = tracks[i];
    ct::AppendFields(ct::Catalog, "/m/" + std::to_string(i) + ".mp3", "t" + std::to_string(i),
                     ct::Utf8ToCp1251(t.artist), ct::Utf8ToCp1251(t.album), "",
                     ct::Utf8ToCp1251(t.genre), -1, -1);
  }
}

// The tree as text, one node a line: two blanks a level, the text in UTF-8, "/" and the image
// (-1 when none was set), and for a browse node ":" and its group's indices.
inline std::string Dump(const fakes::FakeTree& tree) {
  std::string out;
  tree.Walk([&](ct::TreeNode node, int depth) {
    out += std::string(2 * static_cast<size_t>(depth), ' ') + ct::Cp1251ToUtf8(tree.Text(node)) +
           " /" + std::to_string(tree.Image(node));
    if (const auto* d = dynamic_cast<const ct::BrowseNodeData*>(tree.Data(node))) {
      out += " :";
      for (size_t i = 0; i < ct::IndexListCount(d->Group->Indices); ++i) {
        out += ' ' + std::to_string(ct::IndexListEntry(d->Group->Indices, i));
      }
    }
    out += '\n';
  });
  return out;
}

// The node reached from the `root`-th root (from 0) by following child texts (UTF-8); none when
// a text is missing.
inline ct::TreeNode NodeByPath(const fakes::FakeTree& tree, size_t root,
                               const std::vector<std::string>& path) {
  const auto roots = tree.Roots();
  if (root >= roots.size()) return {};
  ct::TreeNode node = roots[root];
  for (const std::string& text : path) {
    ct::TreeNode next;
    for (ct::TreeNode child : tree.Children(node)) {
      if (tree.Text(child) == ct::Utf8ToCp1251(text)) next = child;
    }
    if (!next) return {};
    node = next;
  }
  return node;
}

}  // namespace browse_test
