/*
 * Wraps the detail in one fixed sentence and adds the closing period, so callers pass none.
 */
#include "CT/indexdb/file_errors.h"

#include <string>

namespace ct {

Error DamagedFile(std::string_view file, std::string_view detail) {
  std::string text = "Damaged database file \"";
  text += file;
  text += "\": ";
  text += detail;
  text += '.';
  return Error(text);
}

}  // namespace ct
