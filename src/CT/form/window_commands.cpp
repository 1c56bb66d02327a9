#include "CT/form/window_commands.h"

#include <string>

#include "CT/catalog/track_fill.h"
#include "CT/scan/scan_folder.h"

namespace ct {

void SearchMp3(FormPorts& ports) {
  const std::string folder = BrowseForFolder(ports.dialogs, "Выберите каталог для поиска MP3", 1);
  if (folder.empty()) return;
  InitTagList(Catalog);
  RecordCounter = 0;
  ScanFolder(folder + "/", "*.mp3", Catalog);
  ProgressTotal = RecordCounter;
  FillFromCatalog(Catalog, ports.list, ports.progress);
}

void ClearTrackList(FormPorts& ports) {
  DisposeTagList(Catalog);
  RecordCounter = 0;
  ports.list.BeginUpdate();
  ports.list.Clear();
  ports.list.EndUpdate();
}

}  // namespace ct
