#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "CT/catalog/index_list.h"

namespace ct {

class CheckLookup;

// One name group: a distinct name, the id its user gave it, and the occurrences recorded for it.
struct Check {
  Check();
  ~Check();
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  std::string Name;
  int32_t Id = 0;
  Check* Next = nullptr;  // owned by the list; none on the sentinel
  IndexList Indices;
  // Set on the first node of a long list only: the list's lookup from name to group, private to
  // the operations below. Kept on the first node, which never changes, so that every copy of the
  // header finds the same one.
  std::unique_ptr<CheckLookup> Lookup;
};

// Lists of fewer nodes than this are walked: the walk is as fast as a lookup there, and the browse
// trees make many such lists (one per genre and per genre and artist).
inline constexpr int32_t kCheckLookupFrom = 16;

// Header of a name-group list: a chain of groups in order of first occurrence that ends in one
// sentinel. The header is a plain value: copies share the nodes, and CheckListDispose frees them
// once. `Count` counts the nodes, the sentinel included.
//
// A list of LookupFrom nodes or more also keeps a lookup from name to group beside its chain, so
// that a find costs the same however many groups stand before the one it finds. Every operation
// below keeps it true; a group's name changed other than through them goes unseen, so the names of
// groups are changed only through these operations. (The sentinel's name is read afresh by every
// find, so a level's placeholder may be given to it directly.)
struct CheckList {
  Check* First = nullptr;
  Check* Current = nullptr;
  int32_t Count = 0;
  int32_t LookupFrom = kCheckLookupFrom;  // 1 keeps a lookup from the start, INT32_MAX never
};

// The result of CheckListFind for a name no group carries.
inline constexpr int32_t NotFound = -1;

// Makes `list` a list of one fresh sentinel, which keeps a lookup once it has `lookup_from` nodes;
// Count is 1.
void CheckListInit(CheckList& list, int32_t lookup_from = kCheckLookupFrom);

// Gives the cursor node `name` and `id`, links a fresh sentinel after it and makes that the
// cursor. Called right after a CheckListFind that returned NotFound, which left the cursor on the
// sentinel.
void CheckListAppend(CheckList& list, std::string_view name, int32_t id);

// Walks from First for `name` and leaves the cursor where the walk stopped: on the group of that
// name, or on the sentinel. Returns that node's Id when its name equals `name` (so a search for
// the sentinel's own name yields the sentinel's Id), else NotFound. An occurrence of 0 or more is
// appended to the stopping node's Indices; a negative one records nothing.
int32_t CheckListFind(CheckList& list, std::string_view name, int32_t occurrence);

// Gives the first node with an empty Name, or the sentinel when every group is named, `name`
// and `id`, and leaves the cursor on it. No node is added.
void CheckListSet(CheckList& list, std::string_view name, int32_t id);

// Empties the Name of every group before the sentinel, keeping each Id and Indices, and leaves
// the cursor on First: the index writer's reset between its two passes.
void CheckListClearNames(CheckList& list);

// Frees every node, the sentinel included; First and Current end empty, Count keeps its value.
void CheckListDispose(CheckList& list);

}  // namespace ct
