#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace fakes {

// What a run of the built mp3shelf-cli gave: its wait status and its standard output.
struct CliRun {
  int status;
  std::string out;
};

// Runs `cli` with `args` (already quoted for the shell) and `redirect` appended, e.g. "2>&1" to
// take standard error into `out` or "2>/dev/null" to drop it. The tool runs in one locale, so
// that the tree's collation gives the same order whatever the user's locale is.
inline CliRun RunCli(const char* cli, const std::string& args, const std::string& redirect) {
  const std::string command = std::string("LC_ALL=C.UTF-8 '") + cli + "' " + args + " " + redirect;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  CliRun run{0, ""};
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  run.status = pclose(pipe);
  return run;
}

}  // namespace fakes
