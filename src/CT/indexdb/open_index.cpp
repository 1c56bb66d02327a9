#include "CT/indexdb/open_index.h"

#include "CT/error.h"
#include "CT/indexdb/stored_database.h"

namespace ct {

void OpenIndex(const std::string& index_file, TagList& list) {
  // The index file is taken in pieces, and the texts stay in the field files' bytes, which the
  // catalogue takes over whole, with its records placed beside them: a large open then costs
  // no copy of a text and few page faults.
  StoredDatabase db(index_file, StoredDatabase::Index::kInPieces);
  db.HandTextsTo(*list.Store);
  TagRecord* const start = list.Current;
  const TagRecord start_before = *start;
  const int32_t counter_before = RecordCounter;
  size_t position = 0;
  for (;;) {
    try {
      if (!db.ReadPiece()) break;
    } catch (const Error&) {
      // An index file that cannot be read loads no record, damaged or not: the appends made so
      // far are taken back, their memory staying with the store.
      *start = start_before;
      list.Current = start;
      RecordCounter = counter_before;
      throw;
    }
    for (const size_t end = db.RecordCount(); position < end; ++position) {
      // The texts already lie in the store's memory: the record takes them as they are.
      db.ReadTrack(position, *list.Current);
      AppendCursorRecord(list);
    }
  }
  db.CheckWhole();
  list.Current = list.First;
}

}  // namespace ct
