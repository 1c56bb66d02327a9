#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/text.h"

namespace playback_test {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "playback.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The file's bytes, or nothing when it cannot be read.
inline std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One track of a fixture catalogue; texts in UTF-8, the path as its bytes.
struct Track {
  std::string artist, title, path, genre = "Rock";
};

// Starts Catalog anew, numbered from 0, with one record per track in order.
inline void StartCatalog(const std::vector<Track>& tracks) {
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = 0;
  for (const Track& t : tracks) {
    ct::AppendFields(ct::Catalog, t.path, ct::Utf8ToCp1251(t.title), ct::Utf8ToCp1251(t.artist),
                     "Album", "", ct::Utf8ToCp1251(t.genre), -1, -1);
  }
}

// A playlist of "#EXTINF:0," lines and paths, for the expected bytes.
inline std::string Playlist(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "#EXTM3U\r\n";
  for (const auto& [info, path] : entries) out += "#EXTINF:0," + info + "\r\n" + path + "\r\n";
  return out;
}

}  // namespace playback_test
