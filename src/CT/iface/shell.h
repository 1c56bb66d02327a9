#pragma once

#include <cstdint>
#include <string_view>

namespace ct {

// The desktop shell: hands a file to the program registered for `verb` ("open" or "Enqueue"),
// with `folder` as its working folder. No result is used.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void Execute(std::string_view verb, std::string_view file, std::string_view folder,
                       int32_t show_mode) = 0;
};

}  // namespace ct
