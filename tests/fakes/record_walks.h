#pragma once

// The references for the catalogue's record lookups: SeekRecord and SeekFromFirst as plain walks
// of the chain, record by record, written apart from the library.

#include <cstdint>

#include "CT/catalog/tag_list.h"

namespace fakes {

// SeekRecord: from wherever the cursor stands, one record at a time toward `index`; a target
// outside the list stops on the sentinel (beyond its end) or on the first record (before it).
inline bool RefSeek(ct::TagList& list, int32_t index) {
  ct::TagRecord* c = list.Current;
  if (c == nullptr) return false;
  if (c->Next == nullptr) {
    if (c->Prev == nullptr) return false;
    c = c->Prev;
  }
  while (c->Index != index) {
    if (index > c->Index) {
      if (c->Next->Next == nullptr) {
        list.Current = c->Next;
        return false;
      }
      c = c->Next;
    } else {
      if (c->Prev == nullptr) {
        list.Current = c;
        return false;
      }
      c = c->Prev;
    }
  }
  list.Current = c;
  return true;
}

// SeekFromFirst: from the first record on until one carries `index`; the sentinel when none does.
inline bool RefSeekFromFirst(ct::TagList& list, int32_t index) {
  list.Current = list.First;
  if (list.Current == nullptr) return false;
  while (list.Current->Next != nullptr && list.Current->Index != index) {
    list.Current = list.Current->Next;
  }
  return list.Current->Next != nullptr;
}

}  // namespace fakes
