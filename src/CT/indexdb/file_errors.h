#pragma once

#include <string_view>

#include "CT/error.h"

namespace ct {

// The error for a database file that this program never writes: Damaged database file
// "/m/B.index": <detail>.
Error DamagedFile(std::string_view file, std::string_view detail);

}  // namespace ct
