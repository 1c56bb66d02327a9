#pragma once

#include <stdexcept>
#include <string>

namespace ct {

// Thrown for failures the user must be told about; what() is the finished sentence for the
// message box, shown unchanged. Commands end where it is thrown; what they did until then stays.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ct
