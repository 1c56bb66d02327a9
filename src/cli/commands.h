#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CT/iface/ports.h"
#include "cli/text_adapters.h"

namespace mp3shelf {

// The headless tool's session: its adapters, and the window's commands run through them.
class Cli {
 public:
  Cli();

  // What "Искать MP3" does once the picker returned `folder`. The message about files the scan
  // could not open or read is kept for unread_files() instead of being thrown. A FOLDER that
  // cannot be opened or listed (missing, no folder, a disk error) throws ct::Error
  // "Cannot open folder ...".
  void Scan(const std::string& folder);
  // The message of the last scan about the files and folders it could not open or read; empty
  // when none.
  const std::string& unread_files() const { return unread_files_; }
  // What "Открыть" does once the dialog returned `index_file`.
  void Open(const std::string& index_file);
  // Open without the browse trees, for the commands that print or write rows: the trees would
  // take more time than the open and the printing together, and a quarter of the memory, and
  // show nothing. A playlist of a node builds them when it needs them, as after a scan.
  void OpenCatalog(const std::string& index_file);
  // What SpeedButton2 does.
  void BuildTrees();
  // What "Сохранить" does once the dialog returned `base_name`.
  void Save(const std::string& base_name);
  // What "Открыть" and then SpeedButton1 do, as one command that reads one database.
  void OpenWithFields(const std::string& index_file);
  // The playlist of every record (no `nodes`) or of the node reached by `nodes`, to `out_file`.
  void WritePlaylist(const std::vector<std::string>& nodes, const std::string& out_file);
  // The playlist of the records that match `query` (UTF-8), as the play button writes a list of
  // search results with every row selected, to `out_file`; the header alone for none.
  void WriteFoundPlaylist(const std::string& query, const std::string& out_file);

  // One line per record of Catalog: ten TAB-separated fields, texts in UTF-8.
  void PrintCatalog(std::ostream& out) const;
  // The same lines for the records that match `query` (UTF-8), in catalogue order; a query of
  // blanks matches every record.
  void PrintFound(const std::string& query, std::ostream& out) const;
  // Every node in tree order, two blanks a level, then the node's group after a TAB.
  void PrintTree(std::ostream& out) const;

 private:
  TextTrackList list_;
  TextTree tree_;
  NullProgress progress_;
  PresetDialogs dialogs_;
  NullShell shell_;
  NullWindow window_;
  ct::InPlaceWork work_;
  ct::FormPorts ports_;
  std::string unread_files_;
};

}  // namespace mp3shelf
