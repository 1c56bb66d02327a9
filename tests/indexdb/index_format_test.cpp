/*
 * Pins the file naming rules and the byte layout of an index record, on which databases already on
 * disk depend.
 */
#include "CT/indexdb/index_format.h"

#include <gtest/gtest.h>

namespace {

// The suffix is not compared, only cut: "/music/base-no-suffix" loses "suffix". Names of six
// characters or fewer give an empty base.
TEST(IndexFormat, OpenDropsTheLastSixCharactersWhateverTheyAre) {
  const struct {
    const char* index_file;
    const char* base;
  } kNames[] = {
      {"/music/base.index", "/music/base"},
      {"/music/base.index.index", "/music/base.index"},
      {"/music/base.INDEX", "/music/base"},
      {"/music/base-no-suffix", "/music/base-no-"},
      {".index", ""},
      {"abc", ""},
      {"", ""},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.index_file);
    EXPECT_EQ(c.base, ct::BaseNameOf(c.index_file));
  }
  EXPECT_EQ("/music/base genere", ct::FieldFileName("/music/base", ct::kGenreField));
  EXPECT_EQ(" put", ct::FieldFileName("", ct::kPathField));
  EXPECT_EQ("/music/base.index.index", ct::IndexFileName("/music/base.index"));
}

TEST(IndexFormat, RecordWordsAreLittleEndianInFieldOrder) {
  ct::IndexRecord r;
  for (int f = 0; f < ct::kFieldCount; ++f) {
    // Each byte of a word differs, so a swapped byte order or field shows up.
    r.Offsets[f] = 0x01020300 + f;
    r.Lengths[f] = 0x0A0B0C00 + f;
  }
  r.Year = -1;
  r.Track = 258;
  r.Reserved = 7;
  std::string bytes;
  ct::AppendIndexRecord(bytes, r);
  ASSERT_EQ(ct::kIndexRecordSize, bytes.size());
  EXPECT_EQ(std::string("\x05\x03\x02\x01", 4), bytes.substr(20, 4));
  EXPECT_EQ(std::string("\xFF\xFF\xFF\xFF\x02\x01\x00\x00", 8), bytes.substr(24, 8));
  // Six offsets fill bytes 0 to 23, year and track follow, and the lengths start at 32. The
  // explicit size keeps the zero byte in the expected string.
  EXPECT_EQ(std::string("\x00\x0C\x0B\x0A", 4), bytes.substr(32, 4));
  const ct::IndexRecord back = ct::ReadIndexRecord(bytes.data());
  EXPECT_EQ(0x0A0B0C05, back.Lengths[5]);
  EXPECT_EQ(-1, back.Year);
  EXPECT_EQ(258, back.Track);
  EXPECT_EQ(7, back.Reserved);
}

}  // namespace
