#include "CT/form/index_commands.h"

#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/form/browse_commands.h"
#include "CT/indexdb/field_tree.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"

namespace ct {

bool OpenCatalog(FormPorts& ports) {
  std::string name;
  if (!ports.dialogs.OpenFile("База данных MP3 |*.index", name) || name.empty()) return false;
  InitTagList(Catalog);
  ports.work.Run([&] { OpenIndex(ports.files, name, Catalog); }, nullptr);
  ProgressTotal = RecordCounter;
  return true;
}

void OpenDatabase(FormPorts& ports) {
  if (OpenCatalog(ports)) BuildBrowseTrees(ports);
}

void SaveDatabase(FormPorts& ports) {
  std::string name;
  if (!ports.dialogs.SaveFile("MP3 архив|*.index", name) || name.empty()) return;
  if (Catalog.First == nullptr) {
    // No catalogue yet (at start, after "Очистить список"): saved as an empty one.
    TagList empty;
    InitTagList(empty);
    ports.work.Run([&] { SaveIndex(ports.files, name, empty); }, nullptr);
    return;
  }
  ports.work.Run([&] { SaveIndex(ports.files, name, Catalog); }, nullptr);
}

void LoadFieldTrees(FormPorts& ports) {
  // The dialog's name is read anew for each field, as the button always does. The database is
  // read now, so its texts are taken in the code page now in force.
  ports.tree.SetCodePage(TagCodePage);
  for (const char* field : {"genere", "album", "artist"}) {
    const std::string index_file = ports.dialogs.OpenFileName();
    BuildTreeAside(ports,
                   [&](TreeView& tree) { LoadFieldTree(ports.files, index_file, tree, field); });
  }
}

}  // namespace ct
