#include "CT/indexdb/file_errors.h"

#include "platform/posix_file.h"
#include "platform/posix_file_io.h"

namespace ct {

std::string ErrorReason(int error) {
  if (error == platform::kNotRegularFile) return "Not a regular file";
  return platform::ErrorText(error);
}

Error FileError(std::string_view what, std::string_view file, int error) {
  std::string text(what);
  text += " \"";
  text += file;
  text += "\". ";
  text += ErrorReason(error);
  return Error(text);
}

Error DamagedFile(std::string_view file, std::string_view detail) {
  std::string text = "Damaged database file \"";
  text += file;
  text += "\": ";
  text += detail;
  text += '.';
  return Error(text);
}

}  // namespace ct
