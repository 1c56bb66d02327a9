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
  WorkProgress progress;
  ScanOptions options = DefaultScanOptions;
  options.progress = &progress;
  options.id3v2 = &ports.id3v2;
  ScanResult result;
  ports.work.Run([&] { result = ScanFolder(ports.files, folder + "/", "*.mp3", Catalog, options); },
                 &progress);
  // A folder that cannot be listed at all lists nothing: no empty catalogue passes for it.
  ProgressTotal = RecordCounter;
  if (result.folder_failed) throw Error(result.first_failure);
  // A scan stopped by the user, or one that met files or folders it could not read, lists what
  // it read.
  FillFromCatalog(Catalog, ports.list, ports.progress);
  if (result.failures() > 0) throw UnreadFilesError(ScanFailureMessage(result));
}

void ClearTrackList(FormPorts& ports) {
  DisposeTagList(Catalog);
  RecordCounter = 0;
  ports.list.BeginUpdate();
  ports.list.Clear();
  ports.list.EndUpdate();
}

}  // namespace ct
