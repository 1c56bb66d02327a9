#include "CT/indexdb/open_index.h"

#include "CT/indexdb/stored_database.h"

namespace ct {

void OpenIndex(const std::string& index_file, TagList& list) {
  const StoredDatabase db(index_file);
  IndexRecord record;
  std::string_view texts[kFieldCount];
  const size_t count = db.RecordCount();
  for (size_t k = 0; k < count; ++k) {
    db.ReadRecord(k, record, texts);
    AppendFields(list, texts[kPathField], texts[kTitleField], texts[kArtistField],
                 texts[kAlbumField], texts[kCommentField], texts[kGenreField], record.Track,
                 record.Year);
  }
  db.CheckWhole();
  list.Current = list.First;
}

}  // namespace ct
