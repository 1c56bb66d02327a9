// Databases and ID3v2 tags crafted to cost far more than their bytes: each is refused, or read,
// at a cost of memory bounded by a fixed multiple of its size (a database) or a fixed amount (a
// tag), measured as the peak of the headless tool run as a child process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CT/tags/id3v2.h"
#include "db_fixture.h"
#include "fakes/files.h"
#include "fakes/id3v2_writer.h"

namespace dbtest {
namespace {

// The peak resident memory of one run of the tool with `args`, in bytes, and its standard
// error; the run must end by itself.
struct Peak {
  long bytes = 0;
  int status = -1;
  std::string err;
};

Peak RunMeasured(const std::vector<std::string>& args, const std::string& err_file) {
  Peak peak;
  const pid_t child = fork();
  if (child == 0) {
    FILE* out = std::freopen("/dev/null", "w", stdout);
    FILE* err = std::freopen(err_file.c_str(), "w", stderr);
    if (out == nullptr || err == nullptr) _exit(127);
    std::vector<char*> argv;
    std::string cli = MP3SHELF_CLI;
    argv.push_back(cli.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  struct rusage usage {};
  int status = 0;
  if (wait4(child, &status, 0, &usage) != child) return peak;
  peak.bytes = usage.ru_maxrss * 1024;
  peak.status = status;
  peak.err = ReadBytes(err_file);
  return peak;
}

class CraftedCostTest : public TempDir {
 protected:
  // Base "B" with the given files; those not given are empty (plain) or hold no group.
  void Write(const std::map<std::string, std::string>& files) {
    for (int f = 0; f < ct::kFieldCount; ++f) {
      const std::string suffix(ct::FieldSuffixes[f]);
      const auto given = files.find(suffix);
      WriteBytes(ct::FieldFileName(Path("B"), f), given != files.end()  ? given->second
                                                  : ct::IsGroupField(f) ? W(0)
                                                                        : "");
    }
    const auto index = files.find("index");
    WriteBytes(Path("B.index"), index != files.end() ? index->second : "");
  }
};

// One 60-byte record.
std::string Record(std::array<int32_t, 6> offsets, std::array<int32_t, 6> lengths) {
  ct::IndexRecord r;
  for (int f = 0; f < ct::kFieldCount; ++f) {
    r.Offsets[f] = offsets[f];
    r.Lengths[f] = lengths[f];
  }
  r.Year = r.Track = -1;
  std::string out;
  ct::AppendIndexRecord(out, r);
  return out;
}

TEST_F(CraftedCostTest, AMegabyteCostsAFewMegabytes) {
  constexpr int kMegabyte = 1 << 20;
  const std::string text(kMegabyte, 'a');
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // 1 000 records, each naming a window of the same megabyte of text.
  std::string windows;
  for (int k = 0; k < 1000; ++k)
    windows += Record({k, 0, 0, 0, 0, 0}, {kMegabyte - 1000, 0, 0, 0, 0, 0});
  // 1 000 records whose artists are distinct windows of the same megabyte, which a table lists
  // whole, or of which it lists only the first.
  std::string artist_windows;
  std::string all_pairs;
  for (int k = 0; k < 1000; ++k) {
    artist_windows += Record({0, 0, k, 0, 0, 0}, {0, 0, kMegabyte - 1000, 0, 0, 0});
    all_pairs += W(k) + W(kMegabyte - 1000);
  }
  const std::string every_window = text + all_pairs + W(2000);
  const std::string first_window = text + W(0) + W(kMegabyte - 1000) + W(2);
  // One entry of 1 000 positions named by 100 000 pairs of the table.
  std::string entry = "A" + W(1000);
  for (int p = 0; p < 1000; ++p) entry += W(p);
  const std::string pairs = entry + repeat(W(0) + W(1), 100000) + W(200000);
  // One entry naming position 0 a quarter of a million times.
  const std::string same = "A" + W(250000) + repeat(W(0), 250000) + W(0) + W(1) + W(2);
  const std::string records = repeat(Record({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}), 1000);

  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    const char* command;
    std::string want;  // the start of the message; "" for success
  } kCases[] = {
      {"empty database", {}, "fields", ""},
      {"paths as windows of one text",
       {{"put", text}, {"index", windows}},
       "list",
       "Damaged database file \"" + Path("B put") + "\": the text of record 1 "},
      {"artists as windows of one text, all listed",
       {{"artist", every_window}, {"index", artist_windows}},
       "list",
       "Damaged database file \"" + Path("B artist") + "\": the text of record 0 "},
      {"artists as windows of one text, the first listed",
       {{"artist", first_window}, {"index", artist_windows}},
       "list",
       "Damaged database file \"" + Path("B artist") + "\": the text of record 1 "},
      {"one entry named by many pairs",
       {{"artist", pairs}, {"index", records}},
       "fields",
       "Damaged database file \"" + Path("B artist") + "\": its groups name more positions"},
      {"one position named many times",
       {{"artist", same}, {"index", records}},
       "fields",
       "Damaged database file \"" + Path("B artist") + "\": its groups name more positions"},
  };
  long baseline = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(c.files);
    const std::vector<std::string> args =
        std::string(c.command) == "fields"
            ? std::vector<std::string>{"fields", Path("B.index")}
            : std::vector<std::string>{"list", "--open", Path("B.index")};
    const Peak peak = RunMeasured(args, Path("err"));
    ASSERT_TRUE(WIFEXITED(peak.status)) << peak.status;
    EXPECT_EQ(c.want.empty() ? 0 : 1, WEXITSTATUS(peak.status)) << peak.err;
    EXPECT_EQ(c.want, peak.err.substr(0, c.want.size()));
    if (baseline == 0) {
      baseline = peak.bytes;
      continue;
    }
    // The file itself is read whole, a megabyte or two; the rest is the tool's own.
    EXPECT_LT(peak.bytes - baseline, 16L * kMegabyte);
  }
}

// Sizes that no offset and length can reach are refused before anything is read: a sparse file
// costs nothing on the disk and would cost its whole size in memory.
TEST_F(CraftedCostTest, FilesLargerThanTheFormatAreRefusedUnread) {
  const struct {
    const char* name;
    std::string file;
    uintmax_t size;
    const char* command;
    std::string want;
  } kCases[] = {
      {"plain file of 40 GB", "B put", uintmax_t{40} << 30, "list",
       "it is 42949672960 bytes long, more than the 4294967295 a field file can hold."},
      {"group file one byte too long", "B genere", uintmax_t{4} << 30, "fields",
       "it is 4294967296 bytes long, more than the 4294967295 a field file can hold."},
      {"index of more records than positions", "B.index", uintmax_t{200} << 30, "list",
       "it is 214748364800 bytes long, more than the 2147483648 records an index file can "
       "hold."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ct::TagList empty = MakeList({});
    ct::SaveIndex(fakes::Disk(), Path("B"), empty);
    std::error_code error;
    fs::resize_file(Path(c.file), c.size, error);
    if (error) GTEST_SKIP() << "no sparse file of " << c.size << " bytes here: " << error.message();
    const std::vector<std::string> args =
        std::string(c.command) == "fields"
            ? std::vector<std::string>{"fields", Path("B.index")}
            : std::vector<std::string>{"list", "--open", Path("B.index")};
    const Peak peak = RunMeasured(args, Path("err"));
    ASSERT_TRUE(WIFEXITED(peak.status));
    EXPECT_EQ(1, WEXITSTATUS(peak.status));
    EXPECT_EQ("Damaged database file \"" + Path(c.file) + "\": " + c.want + "\n", peak.err);
    EXPECT_LT(peak.bytes, 256L << 20);
  }
}

// Each tag is read through a walk of its frame headers that enters only the frames the
// catalogue reads and inflates none past 64 KiB: its cost is the read of the tag (at most
// 16 MiB) and a few hundred kilobytes, whatever the tag holds.
TEST_F(CraftedCostTest, HostileId3v2TagsCostAFixedAmount) {
  using fakes::Id3v2File;
  using fakes::Id3v2Tag;
  const struct {
    const char* name;
    std::function<std::vector<std::string>()> files;
  } kCases[] = {
      {"an ordinary tag",
       [] {
         return std::vector{Id3v2File(Id3v2Tag(3, {{"TIT2", fakes::Latin1Text("Song")}}))};
       }},
      {"chapters nested 20 000 deep",
       [] { return std::vector{Id3v2File(fakes::NestedChapters(20000))}; }},
      {"a compressed frame inflating to 16 MiB, four files of 16 KB",
       [] {
         const std::string bomb = Id3v2Tag(
             4,
             {{"TIT2", fakes::Synchsafe(16u << 20) + fakes::ZipBomb(16), std::string("\0\x09", 2)},
              {"TPE1", fakes::Latin1Text("After the bomb")}});
         return std::vector<std::string>(4, Id3v2File(bomb));
       }},
      {"1.5 million frames in 16 MB",
       [] { return std::vector{Id3v2File(fakes::TinyFrames(1500000, "Last"))}; }},
      {"one frame of 16 MB",
       [] {
         return std::vector{Id3v2File(Id3v2Tag(
             3, {{"TIT2", fakes::Latin1Text(std::string(ct::kMaxId3v2Bytes - 100, 'a'))}}))};
       }},
      {"a TCON of a million values in 4 MB",
       [] {
         return std::vector{Id3v2File(Id3v2Tag(4, {{"TCON", fakes::ManyValues(1000000, "Pop")}}))};
       }},
  };
  long baseline = 0;
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Path("tags" + std::to_string(n++));
    fs::create_directory(folder);
    // The files are made in a child of their own: the tool's peak counts that of the process
    // it was started from, which must stay small.
    const pid_t writer = fork();
    if (writer == 0) {
      const std::vector<std::string> files = c.files();
      for (size_t i = 0; i < files.size(); ++i) {
        WriteBytes(folder + "/t" + std::to_string(i) + ".mp3", files[i]);
      }
      _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_EQ(status, 0);
    const Peak peak = RunMeasured({"list", "--id3v2", "--scan", folder}, Path("err"));
    ASSERT_TRUE(WIFEXITED(peak.status)) << peak.status;
    EXPECT_EQ(0, WEXITSTATUS(peak.status)) << peak.err;
    EXPECT_EQ("", peak.err);
    if (baseline == 0) {
      baseline = peak.bytes;
      continue;
    }
    EXPECT_LT(peak.bytes - baseline, static_cast<long>(ct::kMaxId3v2Bytes) + (8L << 20));
  }
}

// Field files far larger than the texts their records reference, and an index file of records
// that reference nothing, all sparse: an open costs what the records hold, the index file's bytes,
// the records the catalogue makes of them and the bytes of the texts they reference, never the
// field files' sizes.
TEST_F(CraftedCostTest, AnOpenCostsWhatItsRecordsHold) {
  constexpr uintmax_t kLargest = 4294967295;  // 4 GiB - 1, the largest field file
  constexpr long kRecords = 1000000;
  const struct {
    const char* name;
    std::vector<Track> tracks;
    std::vector<std::pair<std::string, uintmax_t>> sizes;
    long records;  // the records of the open
  } kCases[] = {
      {"empty catalogue", {}, {}, 0},
      {"empty catalogue in three plain files of 4 GiB - 1",
       {},
       {{"B put", kLargest}, {"B name", kLargest}, {"B comment", kLargest}},
       0},
      {"one track's path in a file of 4 GiB - 1",
       {{"/m/a.mp3", "One", "Abba", "Gold", "", "Pop", 1, 1992}},
       {{"B put", kLargest}},
       1},
      {"a million empty records", {}, {{"B.index", uintmax_t{kRecords} * 60}}, kRecords},
  };
  long baseline = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ct::TagList list = MakeList(c.tracks);
    ct::SaveIndex(fakes::Disk(), Path("B"), list);
    ct::DisposeTagList(list);
    for (const auto& [file, size] : c.sizes) {
      std::error_code error;
      fs::resize_file(Path(file), size, error);
      if (error) GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << error.message();
    }
    const Peak peak = RunMeasured({"list", "--open", Path("B.index")}, Path("err"));
    ASSERT_TRUE(WIFEXITED(peak.status)) << peak.status;
    EXPECT_EQ(0, WEXITSTATUS(peak.status)) << peak.err;
    if (baseline == 0) {
      baseline = peak.bytes;
      continue;
    }
    // Each record is its 60 bytes, a catalogue record and the list's row of it; the rest is the
    // tool's own.
    const long per_record = static_cast<long>(ct::kIndexRecordSize + sizeof(ct::TagRecord)) + 32;
    EXPECT_LT(peak.bytes - baseline, c.records * per_record + (16L << 20));
  }
}

}  // namespace
}  // namespace dbtest
