// The scan's walks against the reference walk on random folder trees: every record, every
// field, the counter and the files that could not be read must be the same.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "fakes/files.h"
#include "fakes/global_state.h"
#include "scan/reference_scan.h"
#include "scan/temp_tree.h"

namespace {

using fakes::Id3v1;
using fakes::RunScan;
using Outcome = fakes::ScanOutcome;

// A random tree below `tree`'s root: folders up to three deep, names that differ only in case or
// sort around the letters, hidden names, files with and without tags, short files, other
// suffixes, folders named like the mask, links to files and folders (loops included) and, in
// some trees, dangling links named like the mask.
class RandomTree {
 public:
  RandomTree(fakes::TempTree& tree, uint32_t seed) : tree_(tree), rng_(seed) {
    Fill("", 0);
    for (int i = 0, n = Chance(3) ? 1 + Upto(3) : 0; i < n; ++i) {
      tree_.Link(RandomFolder() + "zz" + Name() + ".mp3", "nowhere");
    }
  }

 private:
  bool Chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(rng_) == 1; }
  int Upto(int n) { return std::uniform_int_distribution<int>(0, n)(rng_); }

  std::string Name() {
    static const char* const kParts[] = {"a",    "A", "b",  "B", "_", "[", "z", "Z",   "\xC0",
                                         "\xE0", "1", "10", "2", " ", "-", "~", "mp3", "MP3"};
    std::string name;
    for (int i = 0, n = 1 + Upto(3); i < n; ++i) name += kParts[Upto(17)];
    if (Chance(8)) name = "." + name;
    return name + std::to_string(made_++);  // unique within the tree
  }

  std::string RandomFolder() { return folders_[Upto(static_cast<int>(folders_.size()) - 1)]; }

  void Fill(const std::string& at, int depth) {
    folders_.push_back(at);
    tree_.Folder(at.empty() ? "." : at);
    for (int i = 0, n = Upto(depth == 0 ? 60 : 30); i < n; ++i) {
      static const char* const kSuffixes[] = {".mp3", ".MP3", ".Mp3", ".txt", ".mp3.bak", ""};
      const std::string rel = at + Name() + kSuffixes[Upto(5)];
      switch (Upto(5)) {
        case 0:
          tree_.Mp3(rel, std::string(128, 'x'));  // no tag
          break;
        case 1:
          tree_.File(rel, "short");
          break;
        default:
          tree_.Mp3(rel, Id3v1("T" + rel, Chance(2) ? "Artist" : "", "Al", "1999", "c",
                               static_cast<uint8_t>(Upto(255)), static_cast<uint8_t>(Upto(255))));
      }
    }
    if (Chance(4)) tree_.Folder(at + Name() + ".mp3");  // a folder named like the mask
    if (Chance(5) && !folders_.empty()) {
      tree_.Link(at + Name(), tree_.Path(RandomFolder()));  // a second way into a folder
    }
    if (Chance(5)) {
      const std::string target = at + Name() + ".bin";
      tree_.Mp3(target, Id3v1("Linked"));
      tree_.Link(at + Name() + ".mp3", tree_.Path(target));
    }
    if (depth < 3) {
      for (int i = 0, n = Upto(depth == 0 ? 8 : 4); i < n; ++i) Fill(at + Name() + "/", depth + 1);
    }
  }

  fakes::TempTree& tree_;
  std::mt19937 rng_;
  std::vector<std::string> folders_;
  int made_ = 0;
};

TEST(ScanReferenceTest, EveryWalkGivesTheReferenceRecordsOnRandomTrees) {
  int failed_scans = 0, several_failed = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fakes::TempTree tree;
    RandomTree make(tree, seed);
    const std::string root = tree.root() + "/";
    const Outcome want =
        RunScan([&](ct::TagList l) { return fakes::ReferenceScan(root, "*.mp3", l); });
    ASSERT_TRUE(want.cursor_kept);
    if (want.failed_files > 0) ++failed_scans;
    if (want.failed_files > 1) ++several_failed;
    for (int threads : {1, 2, 5, 64, 0}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const Outcome got = RunScan([&](ct::TagList l) {
        return ct::ScanFolder(fakes::Disk(), root, "*.mp3", l, ct::ScanOptions{threads});
      });
      EXPECT_EQ(got.records, want.records);
      EXPECT_EQ(got.failure, want.failure);
      EXPECT_EQ(got.failed_files, want.failed_files);
      EXPECT_EQ(got.counter, want.counter);
      EXPECT_TRUE(got.cursor_kept);
    }
  }
  // The trees are made so that scans with and without failures, and with several, are compared.
  EXPECT_GT(failed_scans, 0);
  EXPECT_LT(failed_scans, 24);
  EXPECT_GT(several_failed, 0);
}

}  // namespace
