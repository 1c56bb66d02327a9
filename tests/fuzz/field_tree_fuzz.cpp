// The field-tree loader over one group file, beside an index file of as many records as the
// group file has words (as many positions as it could hold): the loader either refuses the file,
// leaving the tree as it was, or loads exactly the groups its table names, each position one of
// the records, at a cost bounded by the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/node_tree.h"
#include "CT/error.h"
#include "CT/indexdb/field_tree.h"
#include "CT/indexdb/index_format.h"
#include "fakes/memory_file_system.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Expect;

struct Group {
  std::string_view name;
  int64_t offset = 0;
  std::vector<int32_t> positions;
};

int64_t Word(std::string_view bytes, uint64_t at) {
  return static_cast<int32_t>(ct::ReadWord(bytes.data() + at));
}

// The groups of `bytes` when every number the table and its entries give lies inside the file;
// false when one does not (a file the loader must refuse).
bool ReadTable(std::string_view bytes, std::vector<Group>& groups) {
  const uint64_t size = bytes.size();
  if (size < 4) return false;
  const uint64_t words = static_cast<uint32_t>(Word(bytes, size - 4));
  if (words % 2 != 0 || 4 * words + 4 > size) return false;
  for (uint64_t at = size - 4 - 4 * words; at < size - 4; at += 8) {
    Group g;
    g.offset = Word(bytes, at);
    const int64_t length = Word(bytes, at + 4);
    if (length < 1 || g.offset < 0) return false;
    const uint64_t count_at = static_cast<uint64_t>(g.offset + length);
    if (count_at + 4 > size) return false;
    const int64_t count = Word(bytes, count_at);
    if (count < 1 || count_at + 4 + 4 * static_cast<uint64_t>(count) > size) return false;
    g.name = bytes.substr(static_cast<size_t>(g.offset), static_cast<size_t>(length));
    for (int64_t i = 0; i < count; ++i) {
      g.positions.push_back(static_cast<int32_t>(Word(bytes, count_at + 4 + 4 * i)));
    }
    groups.push_back(std::move(g));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fakes::MemoryFileSystem files;
  const std::string index_file = "/db/B.index";
  const std::string name = ct::FieldFileName(ct::BaseNameOf(index_file), "artist");
  files.Put(name, std::string(bytes));
  const size_t records = size / 4;
  files.Put(index_file, std::string(records * ct::kIndexRecordSize, '\0'));

  std::vector<Group> want;
  const bool readable = ReadTable(bytes, want);

  ct::NodeTree tree(ct::ByteOrder());
  const ct::TreeNode root = tree.AddRoot("root");
  try {
    ct::LoadFieldTree(files, index_file, tree, "artist");
  } catch (const ct::Error& e) {
    Expect(fuzz::StartsWith(e.what(), "Damaged database file \"" + name + "\""),
           "a refusal names the group file");
    Expect(tree.node_count() == 1 && ct::NodeTree::NodeOf(root)->children.empty(),
           "a refused file leaves the tree as it was");
    Expect(tree.updates_open() == 0, "the update ends also when the load fails");
    return 0;
  }
  Expect(readable, "a table or an entry reaching past the file's end is refused");
  Expect(tree.updates_open() == 0, "the update ends");
  const auto& branches = ct::NodeTree::NodeOf(root)->children;
  Expect(branches.size() == 1 && branches[0]->text == "artist" && !branches[0]->data,
         "one branch named after the field, without data");
  const auto& children = branches[0]->children;
  Expect(children.size() == want.size(), "one child per pair of the table");

  // Each loaded group is one of the table's, and the cost stays within the file's bytes: a
  // position or a name byte loaded is one read from the file, never one read twice over.
  std::vector<bool> taken(want.size());
  uint64_t loaded_bytes = 0;
  size_t positions = 0;
  for (const auto* child : children) {
    const auto* d = dynamic_cast<const ct::TreeData*>(child->data.get());
    Expect(d != nullptr, "every group node carries a TreeData");
    Expect(d->FieldName == "artist" && d->IndexFile == index_file, "the data names its source");
    Expect(child->text == d->GroupName, "the node's text is the group's name");
    Expect(d->PositionCount == static_cast<int32_t>(d->Positions.size()),
           "the count is the number of positions");
    bool found = false;
    for (size_t g = 0; g < want.size() && !found; ++g) {
      if (taken[g] || want[g].offset != d->GroupOffset || want[g].name != d->GroupName ||
          want[g].positions != d->Positions) {
        continue;
      }
      taken[g] = found = true;
    }
    Expect(found, "each group is one the table names, as its entry holds it");
    loaded_bytes += d->GroupName.size() + 4 * (d->Positions.size() + 1);
    positions += d->Positions.size();
    for (const int32_t p : d->Positions) {
      Expect(p >= 0 && size_t(p) < records, "every position is one of the index's records");
    }
  }
  Expect(positions <= records, "no more positions than the index has records");
  Expect(loaded_bytes + 8 * children.size() + 4 <= size,
         "the groups loaded take no more bytes than the file holds");
  return 0;
}
