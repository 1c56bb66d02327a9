#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fakes {

// The 128 bytes of an ID3v1 tag: each text cut or padded with zero bytes to its field. The
// comment field is 29 bytes; `track` is byte 126, so a 1.0 comment's thirtieth character is
// given as the track.
inline std::string Id3v1(std::string_view title, std::string_view artist = "",
                         std::string_view album = "", std::string_view year = "",
                         std::string_view comment = "", uint8_t track = 0, uint8_t genre = 0,
                         std::string_view id = "TAG") {
  auto field = [](std::string_view text, size_t n) {
    std::string f(text.substr(0, n));
    f.resize(n, '\0');
    return f;
  };
  std::string tag = field(id, 3) + field(title, 30) + field(artist, 30) + field(album, 30) +
                    field(year, 4) + field(comment, 29);
  tag += static_cast<char>(track);
  tag += static_cast<char>(genre);
  return tag;
}

// A folder tree under the system's temporary folder (or the folder `under`) for one test,
// removed with everything in it when the test ends. Paths given to it are relative to root().
class TempTree {
 public:
  explicit TempTree(const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
    std::string pattern = (under / "mp3shelf-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  // A tree deeper than the longest path the OS takes is beyond remove_all: rm walks it from
  // descriptors.
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (ec && std::filesystem::exists(root_)) {
      const std::string command = "rm -rf -- '" + root_ + "'";
      if (std::system(command.c_str()) != 0) {
      }
    }
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The tree's folder, without a trailing "/".
  const std::string& root() const { return root_; }
  std::string Path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  void Folder(std::string_view rel) { std::filesystem::create_directories(Path(rel)); }
  // A file holding `bytes`; its folders are made as needed.
  void File(std::string_view rel, std::string_view bytes) {
    const std::filesystem::path p = Path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // An MP3 file: `audio_bytes` of something, then `tag`.
  void Mp3(std::string_view rel, std::string_view tag, size_t audio_bytes = 200) {
    File(rel, std::string(audio_bytes, '\xFF') + std::string(tag));
  }
  // A symbolic link at `rel` pointing at `target` (taken as it stands).
  void Link(std::string_view rel, std::string_view target) {
    std::filesystem::create_symlink(std::string(target), Path(rel));
  }

 private:
  std::string root_;
};

}  // namespace fakes
