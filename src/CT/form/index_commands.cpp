#include "CT/form/index_commands.h"

#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/form/browse_commands.h"
#include "CT/indexdb/field_tree.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"

namespace ct {

void OpenDatabase(FormPorts& ports) {
  std::string name;
  if (!ports.dialogs.OpenFile("База данных MP3 |*.index", name) || name.empty()) return;
  InitTagList(Catalog);
  OpenIndex(name, Catalog);
  ProgressTotal = RecordCounter;
  BuildBrowseTrees(ports);
}

void SaveDatabase(FormPorts& ports) {
  std::string name;
  if (!ports.dialogs.SaveFile("MP3 архив|*.index", name) || name.empty()) return;
  if (Catalog.First == nullptr) {
    // No catalogue yet (at start, after "Очистить список"): saved as an empty one.
    TagList empty;
    InitTagList(empty);
    SaveIndex(name, empty);
    return;
  }
  SaveIndex(name, Catalog);
}

void LoadFieldTrees(FormPorts& ports) {
  // The dialog's name is read anew for each field, as the button always does. The database is
  // read now, so its texts are taken in the code page now in force.
  ports.tree.SetCodePage(TagCodePage);
  for (const char* field : {"genere", "album", "artist"}) {
    LoadFieldTree(ports.dialogs.OpenFileName(), ports.tree, field);
  }
}

}  // namespace ct
