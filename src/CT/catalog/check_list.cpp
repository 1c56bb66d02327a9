#include "CT/catalog/check_list.h"

#include <cassert>

namespace ct {

void CheckListInit(CheckList& list) {
  list.First = new Check;
  list.Current = list.First;
  list.Count = 1;
}

void CheckListAppend(CheckList& list, std::string_view name, int32_t id) {
  assert(list.Current != nullptr && list.Current->Next == nullptr);
  ++list.Count;
  list.Current->Name = name;
  list.Current->Id = id;
  list.Current->Next = new Check;
  list.Current = list.Current->Next;
}

int32_t CheckListFind(CheckList& list, std::string_view name, int32_t occurrence) {
  list.Current = list.First;
  // The loop never compares the sentinel's name, but the final test does: a search for the
  // sentinel's own name finds the sentinel.
  while (list.Current->Next != nullptr && list.Current->Name != name) {
    list.Current = list.Current->Next;
  }
  const int32_t result = list.Current->Name == name ? list.Current->Id : NotFound;
  if (occurrence >= 0) IndexListAdd(list.Current->Indices, occurrence);
  return result;
}

void CheckListSet(CheckList& list, std::string_view name, int32_t id) {
  list.Current = list.First;
  while (list.Current->Next != nullptr && !list.Current->Name.empty()) {
    list.Current = list.Current->Next;
  }
  list.Current->Name = name;
  list.Current->Id = id;
}

void CheckListDispose(CheckList& list) {
  while (list.First != nullptr) {
    list.Current = list.First->Next;
    delete list.First;
    list.First = list.Current;
  }
  list.Current = nullptr;
}

}  // namespace ct
