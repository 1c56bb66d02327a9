#pragma once

#include <string>
#include <string_view>

#include "CT/error.h"

namespace ct {

// The system's reason for the error number `error`, in English: "No such file or directory".
std::string ErrorReason(int error);

// The error "<what> "<file>". <reason>", the run time's form: Cannot open file "/m/B put". No
// such file or directory.
Error FileError(std::string_view what, std::string_view file, int error);

// The error for a database file that this program never writes: Damaged database file
// "/m/B.index": <detail>.
Error DamagedFile(std::string_view file, std::string_view detail);

}  // namespace ct
