// The playlist writer over records made from the input (fuzz::SplitParts: the IndexList, then
// artist, title and path of each record of the catalogue, numbered from 0). The file holds
// exactly the lines of the format: "#EXTM3U", then per written entry "#EXTINF:0,<artist> -
// <title>" and the path, every line ended by CR LF; the two texts are the tag bytes in UTF-8,
// read in the catalogue's code page (Windows-1251 here), with every byte below 20 hexadecimal a
// blank; the path whole (a relative one from the working folder, "/" here), as a file URI
// with every byte but the unreserved ones and "/" as %HH where it holds "#", "%" or "?", starts
// with "//" or is not well-formed UTF-8, else as its bytes; a record whose path holds CR or LF is
// left out, as is an entry no record carries, as the harness's own lookup of each entry finds it;
// the library's lookup through the store and its walk of a header without one give that same file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/playback/playlist.h"
#include "CT/text.h"
#include "fakes/memory_file_system.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Expect;

struct Rec {
  std::string_view artist, title, path;
};

std::string Blanked(std::string_view text) {
  std::string out;
  for (char c : ct::TagTextToUtf8(text, ct::CodePage::kCp1251))
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out;
}

// Whether `text` is made of the well-formed UTF-8 byte sequences of the Unicode standard: for
// each lead byte, the range its second byte must fall in, then plain continuation bytes.
bool WellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned lead = b(0);
    size_t n = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      n = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < n) return false;
    if (n > 1 && (b(1) < low || b(1) > high)) return false;
    for (size_t k = 2; k < n; ++k) {
      if (b(k) < 0x80 || b(k) > 0xBF) return false;
    }
    i += n;
  }
  return true;
}

// The path line as a player must read it back.
std::string PathLine(std::string_view path) {
  const std::string whole =
      !path.empty() && path[0] == '/' ? std::string(path) : "/" + std::string(path);
  if (whole.find_first_of("#%?") == std::string::npos && whole.rfind("//", 0) != 0 &&
      WellFormedUtf8(whole)) {
    return whole;
  }
  static const std::string kUnreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/";
  std::string uri = "file://";
  for (char c : whole) {
    if (kUnreserved.find(c) != std::string::npos) {
      uri += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    }
  }
  return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view list = parts[0];
  std::vector<Rec> recs;
  for (size_t p = 1; p < parts.size(); p += 3) {
    auto part = [&](size_t i) { return i < parts.size() ? std::string_view(parts[i]) : ""; };
    recs.push_back({part(p), part(p + 1), part(p + 2)});
  }

  ct::RecordCounter = 0;
  ct::TagList catalog;
  ct::InitTagList(catalog);
  for (const Rec& r : recs) ct::AppendFields(catalog, r.path, r.title, r.artist, "", "", "", 0, 0);

  std::string want = "#EXTM3U\r\n";
  ct::PlaylistGaps want_gaps;
  for (size_t i = 0; i < ct::IndexListCount(list); ++i) {
    const int32_t index = ct::IndexListEntry(list, i);
    if (index < 0 || size_t(index) >= recs.size()) {
      ++want_gaps.missing;
      continue;
    }
    const Rec& r = recs[size_t(index)];
    if (r.path.find_first_of("\r\n") != std::string_view::npos) {
      ++want_gaps.unwritable;
      continue;
    }
    want += "#EXTINF:0," + Blanked(r.artist) + " - " + Blanked(r.title) + "\r\n";
    want += PathLine(r.path) + "\r\n";
  }

  fakes::MemoryFileSystem files;
  files.MakeFolder(files.home);
  const std::string path = ct::PlaylistPath(files);
  catalog.Current = catalog.First;
  const ct::PlaylistGaps gaps = ct::WritePlaylist(files, catalog, list, path);
  Expect(gaps.missing == want_gaps.missing, "entries no record carries are counted");
  Expect(gaps.unwritable == want_gaps.unwritable, "paths with line breaks are counted");
  const std::string got = files.Get(path);
  Expect(got == want, "the playlist holds exactly the format's lines");
  // A header without its store, whose records the library cannot find by position, is walked
  // record by record: the same file.
  ct::TagList walked = catalog;
  walked.Store = nullptr;
  walked.Current = walked.First;
  ct::WritePlaylist(files, walked, list, path);
  Expect(files.Get(path) == want, "the walk writes the same playlist");

  // Every line ends in CR LF, and no CR or LF stands anywhere else.
  size_t lines = 0;
  for (size_t at = 0; at < got.size(); ++lines) {
    const size_t end = got.find_first_of("\r\n", at);
    Expect(end != std::string::npos && got.compare(end, 2, "\r\n") == 0, "a line ends in CR LF");
    at = end + 2;
  }
  const size_t written =
      ct::IndexListCount(list) - size_t(want_gaps.missing) - size_t(want_gaps.unwritable);
  Expect(lines == 2 * written + 1, "2n + 1 lines for n entries written");
  return 0;
}
