#pragma once

// What the fuzz targets share: one input cut into parts, and the writing of a seed. The files a
// target hands to the readers are held in memory (fakes/memory_file_system.h).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The parts of one input. A backslash followed by a backslash is one backslash of the part; a
// backslash followed by any other byte ends the part; the input's end ends the last. So a
// mutation that inserts or drops a separator moves one boundary and keeps the other parts.
inline std::vector<std::string> SplitParts(std::string_view input) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] != '\\') {
      parts.back() += input[i];
    } else if (i + 1 < input.size() && input[i + 1] == '\\') {
      parts.back() += '\\';
      ++i;
    } else {
      ++i;
      parts.emplace_back();
    }
  }
  return parts;
}

// The input that SplitParts cuts into `parts`: the seeds are made with it.
inline std::string JoinParts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t p = 0; p < parts.size(); ++p) {
    if (p > 0) out += "\\|";
    for (char c : parts[p]) {
      out += c;
      if (c == '\\') out += '\\';
    }
  }
  return out;
}

// Replaces the file `path` with `bytes`; aborts when it cannot, which is the harness's fault.
inline void WriteWhole(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Stops the run with `what` when `ok` is false: libFuzzer saves the input that did it.
inline void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace fuzz
