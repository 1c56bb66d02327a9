#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/iface/file_system.h"
#include "CT/iface/tree_view.h"

namespace ct {

// The data of a field tree's group node: one name group as a database stores it. Its positions
// are positions in that database's index file, not record indices of the catalogue.
struct TreeData : NodeData {
  std::string FieldName;           // "genere", "album" or "artist"
  std::vector<int32_t> Positions;  // as stored in the group's entry
  int32_t PositionCount = 0;       // the stored count, the size of Positions
  std::string IndexFile;           // the index file of the database the group was read from
  std::string GroupName;           // the group's name as stored (Windows-1251 bytes)
  int32_t GroupOffset = 0;         // the offset of the group's entry, which its records carry
};

// Adds the groups stored in the field file `field` of the database named by `index_file`, read
// through `files`, as a branch: a node with the text `field` as the last child of the tree's first
// node, with one child per group (its name, a TreeData), the children sorted. The whole file is
// checked before the tree is touched. Throws ct::Error "Cannot open file ..." for a missing file,
// "Damaged database file
// ..." for a group file this program never writes, "Invalid index" when the tree has no node.
void LoadFieldTree(FileSystem& files, const std::string& index_file, TreeView& tree,
                   std::string_view field);

class DatabaseLock;
// As above, under `held`, the lock for reading that the caller holds on that database across
// this and other reads of it (save_journal.h), so that all of them read one database.
void LoadFieldTree(FileSystem& files, const std::string& index_file, TreeView& tree,
                   std::string_view field, const DatabaseLock& held);

// The tracks stored at data.Positions of the database data came from, read through `files`, in
// that order, as a new
// started list with its own store, whose records carry Index 0, 1, ...; RecordCounter is left as
// it was. Throws ct::Error naming the file and position when they cannot be read.
TagList ReadStoredTracks(FileSystem& files, const TreeData& data);

}  // namespace ct
