#include "CT/form/index_commands.h"

#include <memory>
#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/form/browse_commands.h"
#include "CT/indexdb/field_tree.h"
#include "CT/indexdb/open_index.h"
#include "CT/indexdb/save_index.h"
#include "CT/indexdb/save_journal.h"

namespace ct {

namespace {

constexpr const char* kFields[] = {"genere", "album", "artist"};

bool AskForDatabase(FormPorts& ports, std::string& name) {
  return ports.dialogs.OpenFile("База данных MP3 |*.index", name) && !name.empty();
}

// Loads the database `name` into a new catalogue, under `held` or, when that is null, under a
// lock of the open's own.
void LoadNamed(FormPorts& ports, const std::string& name, const DatabaseLock* held) {
  InitTagList(Catalog);
  ports.work.Run(
      [&] {
        if (held != nullptr) {
          OpenIndex(ports.files, name, Catalog, *held);
        } else {
          OpenIndex(ports.files, name, Catalog);
        }
      },
      nullptr);
  ProgressTotal = RecordCounter;
}

// The same, and builds the browse trees from it.
void OpenNamed(FormPorts& ports, const std::string& name, const DatabaseLock* held) {
  LoadNamed(ports, name, held);
  BuildBrowseTrees(ports);
}

}  // namespace

bool OpenCatalog(FormPorts& ports) {
  std::string name;
  if (!AskForDatabase(ports, name)) return false;
  LoadNamed(ports, name, nullptr);
  return true;
}

void OpenDatabase(FormPorts& ports) {
  std::string name;
  if (!AskForDatabase(ports, name)) return;
  OpenNamed(ports, name, nullptr);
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
  for (const char* field : kFields) {
    const std::string index_file = ports.dialogs.OpenFileName();
    BuildTreeAside(ports,
                   [&](TreeView& tree) { LoadFieldTree(ports.files, index_file, tree, field); });
  }
}

void OpenDatabaseWithFieldTrees(FormPorts& ports) {
  std::string name;
  if (!AskForDatabase(ports, name)) return;
  // Taken as a long work, since it may wait for a save or recover one.
  std::unique_ptr<DatabaseLock> lock;
  ports.work.Run(
      [&] {
        lock = std::make_unique<DatabaseLock>(ports.files, NamesOf(BaseNameOf(name)),
                                              DatabaseLock::Use::kRead);
      },
      nullptr);
  OpenNamed(ports, name, lock.get());
  ports.tree.SetCodePage(TagCodePage);
  for (const char* field : kFields) {
    BuildTreeAside(ports,
                   [&](TreeView& tree) { LoadFieldTree(ports.files, name, tree, field, *lock); });
  }
}

}  // namespace ct
