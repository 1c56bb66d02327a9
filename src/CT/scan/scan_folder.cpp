#include "CT/scan/scan_folder.h"

namespace ct {

std::string BrowseForFolder(Dialogs& dialogs, std::string_view title, uint32_t flags) {
  return dialogs.PickFolder(title, flags);
}

void ScanFolder(std::string_view, std::string_view, TagList) {}

}  // namespace ct
