/*
 * Builds a folder of small tagged, untagged and non-MP3 files, runs the command-line program's
 * tree command on it and compares the exit status and the whole printed text. TempFolder owns the
 * directory for as long as it is in scope, so the run has to finish before it is destroyed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/run_cli.h"

namespace {

namespace fs = std::filesystem;

// A folder of small MP3 files made for one test, removed with it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "mp3shelf-tree-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer, and path_ is taken
    // only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

  // A file of some audio bytes ending in an ID3v1 tag with these fields.
  void AddTagged(const std::string& name, const std::string& title, const std::string& artist,
                 const std::string& album, unsigned char genre) {
    // Each replace swaps equal lengths, so the tag stays 128 bytes with zero padding. A title,
    // artist or album over 30 bytes would run into the next field.
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag.replace(63, album.size(), album);
    tag.replace(93, 4, "2001");
    tag[127] = static_cast<char>(genre);
    Write(name, std::string(300, '\x55') + tag);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

using fakes::CliRun;

CliRun RunCli(const std::string& args) {
  return fakes::RunCli(MP3SHELF_CLI, args, "2>/dev/null");
}

TEST(TreeCommand, PrintsBothTreesOfAScannedFolder) {
  TempFolder folder;
  folder.AddTagged("a.mp3", "First", "Alpha", "One", 17);  // 17 is "Rock"
  folder.AddTagged("b.mp3", "Second", "Beta", "One", 17);
  folder.AddTagged("c.mp3", "Third", "Alpha", "Two", 13);  // 13 is "Pop"
  folder.Write("d.mp3", "short");                          // too short for a tag
  folder.Write("notes.txt", "not an mp3");

  const CliRun run = RunCli("tree --scan '" + folder.path().string() + "'");
  EXPECT_EQ(0, run.status);
  // The numbers after the tab follow file name order, a.mp3 being 0 and d.mp3 being 3.
  EXPECT_EQ(
      "Дерево поиска\n"
      "  Pop\t2\n"
      "    Alpha\t2\n"
      "      Two\t2\n"
      "  Rock\t0 1\n"
      "    Alpha\t0\n"
      "      One\t0\n"
      "    Beta\t1\n"
      "      One\t1\n"
      "  нет тега\t3\n"
      "    нет тега\t3\n"
      "      нет тега\t3\n"
      "Сборники\n"
      "  One\t0 1\n"
      "Альбомы\n"
      "  Two\t2\n"
      "  нет тега\t3\n",
      run.out);
}

}  // namespace
