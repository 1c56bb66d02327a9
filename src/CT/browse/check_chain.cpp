/*
 * Links the builders' levels by plain pointers while the vector owns them, so repointing the chain
 * frees nothing.
 */
#include "CT/browse/check_chain.h"

#include <cassert>

namespace ct {

CheckChain TreeGroups;

CheckLevel::~CheckLevel() {
  // A head link has a null own_first, which makes the disposal do nothing.
  CheckList own{own_first, own_first, 0};
  CheckListDispose(own);
}

void InitCheckChain(CheckChain& chain) {
  chain.links.push_back(std::make_unique<CheckLevel>());
  chain.FirstLink = chain.links.back().get();
  chain.LastLink = chain.FirstLink;
}

void AddCheckLevel(CheckChain& chain) {
  assert(chain.LastLink != nullptr);
  chain.links.push_back(std::make_unique<CheckLevel>());
  CheckLevel* level = chain.links.back().get();
  chain.LastLink->Next = level;
  chain.LastLink = level;
  CheckListInit(level->List, chain.LookupFrom);
  level->own_first = level->List.First;
  level->List.First->Name = kLevelStartName;
}

void RecordName(CheckChain& chain, std::string_view name, int32_t index) {
  CheckList& level = chain.LastLink->List;
  // The find has already put `index` into the sentinel's Indices, and the append turns that same
  // node into the group, so a new name needs no second add.
  if (CheckListFind(level, name, index) == NotFound) CheckListAppend(level, name, index);
}

}  // namespace ct
