#pragma once

// What the fuzz targets share: one input cut into parts, and a scratch folder for the files a
// target hands to the readers.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A folder of this process's own for the files a target writes, in memory when /dev/shm is
// there, removed when the process ends.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr;
    std::string pattern =
        (base != nullptr ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
        "mp3shelf-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } remover;
  return folder;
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

// Makes `path` a file of `size` bytes, all zero and taking no room (a sparse file).
inline void WriteEmpty(const std::string& path, size_t size) {
  WriteWhole(path, "");
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The bytes of the file `path`; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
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
