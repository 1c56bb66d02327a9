#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "CT/catalog/check_list.h"

namespace ct {

// One link of a CheckChain: a name-group list header and the link after it. The header may be
// overwritten with another level's saved header (the builders' walk does so), so the link also
// remembers the first node its own CheckListInit made, through which its nodes are freed.
struct CheckLevel {
  CheckLevel() = default;
  CheckLevel(const CheckLevel&) = delete;
  CheckLevel& operator=(const CheckLevel&) = delete;
  ~CheckLevel();

  CheckList List;
  CheckLevel* Next = nullptr;  // not owned: the chain owns every link
  Check* own_first = nullptr;  // the level's own nodes; empty on a chain's head link
};

// The working store of the tree builders: a chain of levels, the last one being the working
// level. Links are never removed: a new chain leaves the old links alive, because tree nodes
// refer to their groups for the program's whole life. Every link ever made, with its groups, is
// freed when the chain itself is destroyed.
struct CheckChain {
  CheckChain() = default;
  CheckChain(const CheckChain&) = delete;
  CheckChain& operator=(const CheckChain&) = delete;

  CheckLevel* FirstLink = nullptr;                 // not owned: the head link of the current chain
  CheckLevel* LastLink = nullptr;                  // not owned: the working level
  std::vector<std::unique_ptr<CheckLevel>> links;  // every link made, old chains' included
  int32_t LookupFrom = kCheckLookupFrom;           // the CheckList::LookupFrom of its levels
};

// The one chain of the program, which both browse trees are built in; no links before the first
// build. Its groups live until the program ends.
extern CheckChain TreeGroups;

// The placeholder name of the first sentinel of every new level.
inline constexpr std::string_view kLevelStartName = "dfhdfhdf";

// Starts `chain` afresh with a new head link (whose list is never used) as first and last link.
void InitCheckChain(CheckChain& chain);

// Hangs a new level behind the last link and makes it the working level: a fresh list whose
// sentinel is named kLevelStartName.
void AddCheckLevel(CheckChain& chain);

// Records `name` in the working level: CheckListFind with `index` as occurrence and, for a new
// name, CheckListAppend with `index` as Id, so the group's Indices end with `index`.
void RecordName(CheckChain& chain, std::string_view name, int32_t index);

}  // namespace ct
