#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ct {

// The dialogs the commands ask the user through. Titles, filters and messages are UTF-8; file and
// folder names are the file system's bytes.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The open dialog with `filter`: true and the name when the user confirmed one. The dialog keeps
  // the name confirmed last (see OpenFileName).
  virtual bool OpenFile(std::string_view filter, std::string& name) = 0;
  // The name the open dialog holds: the one confirmed last, empty before the first.
  virtual std::string OpenFileName() const = 0;
  // The save dialog with `filter`, adding no suffix: true and the name when confirmed.
  virtual bool SaveFile(std::string_view filter, std::string& name) = 0;
  // The folder picker with `title` (flags 1: file-system folders only): the chosen folder's path
  // without a trailing "/" (but "/" itself), or empty when the user cancelled.
  virtual std::string PickFolder(std::string_view title, uint32_t flags) = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(std::string_view text) = 0;
};

}  // namespace ct
