#include "CT/indexdb/open_index.h"

#include "CT/indexdb/save_journal.h"
#include "CT/indexdb/stored_database.h"

namespace ct {

void OpenIndex(FileSystem& files, const std::string& index_file, TagList& list) {
  // The texts stay in the field files' bytes, which the catalogue takes over whole, with its
  // records placed beside them: a large open then costs no copy of a text and few page faults.
  // All seven files are read before the first record is appended, so a file that cannot be read
  // loads no record. They are read under the database's shared lock, which a save waits for, so
  // that all seven are of one save.
  const DatabaseLock lock = LockForReading(files, index_file);
  OpenIndex(files, index_file, list, lock);
}

void OpenIndex(FileSystem& files, const std::string& index_file, TagList& list,
               const DatabaseLock&) {
  LoadedDatabase db(files, index_file);
  db.HandTextsTo(*list.Store);
  db.AppendAll(list);
  list.Current = list.First;
}

}  // namespace ct
