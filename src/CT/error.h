#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ct {

// Thrown for failures the user must be told about; what() is the finished sentence for the
// message box, shown unchanged. Commands end where it is thrown; what they did until then stays.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The sentence for a call on the file or folder `name` that failed, in the run time's form
// `<what> "<name>". <reason>`: Cannot open file "/m/B put". No such file or directory
inline std::string FailureText(std::string_view what, std::string_view name,
                               std::string_view reason) {
  std::string text(what);
  text += " \"";
  text += name;
  text += "\". ";
  text += reason;
  return text;
}

// The error of that sentence.
inline Error FileError(std::string_view what, std::string_view name, std::string_view reason) {
  return Error(FailureText(what, name, reason));
}

}  // namespace ct
