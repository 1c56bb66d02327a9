#include "CT/playback/playlist.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "CT/error.h"
#include "CT/text.h"

namespace ct {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A tag text as one line can hold it, in UTF-8: the control bytes that would end or break the
// line, and every other byte below 20 hexadecimal, become blanks.
void AppendLineText(std::string& line, std::string_view text, CodePage page) {
  // A text of ASCII bytes reads the same in every code page and is UTF-8 as it stands, so most
  // texts are appended whole, without a converted copy.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const size_t start = line.size();
  if (ascii) {
    line.append(text);
  } else {
    line.append(TagTextToUtf8(text, page));
  }
  for (size_t i = start; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) line[i] = ' ';
  }
}

// Two searches of one byte each: either runs through the path many bytes at a time.
bool HoldsLineBreak(std::string_view path) {
  return path.find('\n') != std::string_view::npos || path.find('\r') != std::string_view::npos;
}

constexpr size_t kBufferSize = 64 * 1024;

// Links followed before a playlist path counts as a loop, as the OS counts them.
constexpr int kMaxLinks = 40;
// Names tried for the temporary beside the playlist before giving up: a writer that crashed
// leaves its own behind, and another writer of the same folder takes the next.
constexpr int kTemporaryNames = 100;

// Whether a player that reads each line as a URI reference would misread `path`: "#" would
// start a fragment, "?" a query, "%" an escape, and "//" at the start a host's name. A line that
// is not UTF-8 is taken for Latin-1 and converted (VLC looked for the Windows-1251 "Кино.mp3" as
// "Êèíî.mp3"), where its percent-encoded URI is read back byte for byte.
bool ReadAsUri(std::string_view path) {
  return path.find_first_of("#%?") != std::string_view::npos || path.substr(0, 2) == "//" ||
         !IsUtf8(path);
}

// `path` (absolute) as a file URI that every player reads back to the same bytes: the letters,
// digits, "-", ".", "_", "~" and "/" as they are, every other byte as %HH.
void AppendFileUri(std::string& line, std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  line += "file://";
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      line += c;
    } else {
      line += '%';
      line += kHex[u >> 4];
      line += kHex[u & 0xF];
    }
  }
}

// The file that writing to `path` replaces: the path itself, or, where it is a symbolic link,
// what the chain of links leads to, so that the link stays and its target gets the new bytes.
// 0 or the error number (ELOOP for a chain that does not end).
int LinkTarget(FileSystem& files, const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    std::string next;
    if (Uninterrupted([&] { return files.ReadLink(target, next); }) != 0) return 0;
    if (links == kMaxLinks) return ELOOP;
    if (next.empty() || next[0] != '/') {
      const std::string folder = FolderOf(target);
      next = (folder == "/" ? folder : folder + "/") + next;
    }
    target = std::move(next);
  }
}

// The playlist file, written to a temporary beside the file it replaces and renamed over it at
// Commit, so that a write that fails (a full disk) leaves the earlier playlist whole. Writes
// collect in a buffer that goes to the file whenever it fills, so that a failing write shows up
// at the Write that flushed, or at the latest at Commit; each failure throws ct::Error naming
// `path`. Until Commit is done, the destructor closes and removes the temporary.
class PlaylistFile {
 public:
  PlaylistFile(FileSystem& files, const std::string& path) : files_(files), path_(path) {
    buffer_.reserve(kBufferSize);
    std::string target;
    if (const int error = LinkTarget(files_, path_, target)) Fail("Cannot open file", error);
    // Only a regular file is replaced: a folder or a device of that name is no playlist, and a
    // rename would put the playlist in its place.
    switch (files_.TypeOf(target)) {
      case EntryType::kFolder:
        Fail("Cannot open file", EISDIR);
      case EntryType::kSpecial:
        Fail("Cannot open file", kNotRegularFile);
      default:
        break;
    }
    const std::string folder = FolderOf(target);
    const std::string prefix = (folder == "/" ? folder : folder + "/") + ".mp3shelf-playlist-";
    int error = EEXIST;
    for (int n = 0; n < kTemporaryNames && error == EEXIST; ++n) {
      temp_ = prefix + std::to_string(n) + ".tmp";
      error = Uninterrupted([&] { return files_.Create(temp_, file_); });
    }
    if (error != 0) {
      temp_.clear();
      Fail("Cannot open file", error);
    }
    target_ = std::move(target);
  }
  PlaylistFile(const PlaylistFile&) = delete;
  PlaylistFile& operator=(const PlaylistFile&) = delete;
  ~PlaylistFile() {
    file_.reset();
    if (!temp_.empty()) files_.Remove(temp_);
  }

  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) Flush();
  }
  // Writes out what is buffered, closes the temporary and renames it over the playlist.
  void Commit() {
    int error = WriteAll(*file_, buffer_);
    const int closed = CloseFile(*file_);
    file_.reset();
    if (error == 0) error = closed;
    if (error == 0) error = Uninterrupted([&] { return files_.Rename(temp_, target_); });
    if (error != 0) Fail("Cannot write file", error);
    temp_.clear();
  }

 private:
  void Flush() {
    if (const int error = WriteAll(*file_, buffer_)) Fail("Cannot write file", error);
    buffer_.clear();
  }
  [[noreturn]] void Fail(const char* what, int error) {
    throw FileError(what, path_, files_.ErrorText(error));
  }

  FileSystem& files_;
  const std::string& path_;
  std::string target_;
  std::string temp_;  // while it is ours to remove
  std::unique_ptr<WritableFile> file_;
  std::string buffer_;
};

}  // namespace

std::vector<int32_t> SelectedRows(const TrackListView& view) {
  std::vector<int32_t> rows;
  const int32_t wanted = view.SelectedCount();
  if (wanted <= 0) return rows;
  const int32_t count = view.RowCount();
  for (int32_t row = 0; row < count && static_cast<int32_t>(rows.size()) < wanted; ++row) {
    if (view.IsSelected(row)) rows.push_back(row);
  }
  return rows;
}

IndexList SelectionToIndexList(const TrackListView& view) {
  IndexList list;
  for (int32_t row : SelectedRows(view)) {
    if (const TagRecord* r = view.RowData(row)) IndexListAdd(list, r->Index);
  }
  return list;
}

std::vector<const TagRecord*> SelectedRecords(const TrackListView& view,
                                              std::vector<CodePage>* pages) {
  std::vector<const TagRecord*> records;
  for (int32_t row : SelectedRows(view)) {
    records.push_back(view.RowData(row));
    if (pages != nullptr) pages->push_back(view.RowCodePage(row));
  }
  return records;
}

std::string PlaylistPath(FileSystem& files) {
  const std::string home = files.HomeFolder();
  if (home.empty()) {
    throw Error("Не удалось определить домашнюю папку пользователя для списка воспроизведения.");
  }
  return (home == "/" ? std::string() : home) + "/PA.m3u";
}

std::string PlaylistFolder(FileSystem& files) {
  const std::string home = files.HomeFolder();
  return home.empty() ? "/" : home;
}

PlaylistGaps WritePlaylist(FileSystem& files, std::span<const TagRecord* const> records,
                           const std::string& path, std::span<const CodePage> pages) {
  PlaylistGaps gaps;
  PlaylistFile file(files, path);
  std::string working;
  bool working_known = false;
  std::string line = "#EXTM3U";
  line += kLineEnd;
  file.Write(line);
  for (size_t i = 0; i < records.size(); ++i) {
    const TagRecord* r = records[i];
    const CodePage page = i < pages.size() ? pages[i] : CodePage::kCp1251;
    if (r == nullptr) {
      ++gaps.missing;
      continue;
    }
    if (HoldsLineBreak(r->Path)) {
      ++gaps.unwritable;
      continue;
    }
    line = "#EXTINF:0,";
    AppendLineText(line, r->Artist, page);
    line += " - ";
    AppendLineText(line, r->Title, page);
    line += kLineEnd;
    file.Write(line);
    line.clear();
    // A relative path would be read from the playlist's folder: it is made whole from ours.
    std::string whole;
    std::string_view track = r->Path;
    if (track.empty() || track[0] != '/') {
      if (!working_known) {
        if (const int error = files.WorkingFolder(working)) {
          throw FileError("Cannot open folder", ".", files.ErrorText(error));
        }
        working_known = true;
      }
      whole = (working == "/" ? working : working + "/");
      whole += r->Path;
      track = whole;
    }
    if (ReadAsUri(track)) {
      AppendFileUri(line, track);
    } else {
      line.assign(track);
    }
    line += kLineEnd;
    file.Write(line);
  }
  file.Commit();
  return gaps;
}

std::vector<const TagRecord*> RecordsByIndex(TagList& catalog, std::string_view list) {
  std::vector<const TagRecord*> records;
  const size_t n = IndexListCount(list);
  records.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    records.push_back(SeekRecord(catalog, IndexListEntry(list, i)) ? catalog.Current : nullptr);
  }
  return records;
}

PlaylistGaps WritePlaylist(FileSystem& files, TagList& catalog, std::string_view list,
                           const std::string& path) {
  const std::vector<const TagRecord*> records = RecordsByIndex(catalog, list);
  const CodePage page = catalog.Store != nullptr ? catalog.Store->code_page() : CodePage::kCp1251;
  return WritePlaylist(files, records, path, std::vector<CodePage>(records.size(), page));
}

void ReportPlaylistGaps(const PlaylistGaps& gaps, Dialogs& dialogs) {
  if (gaps.missing > 0) dialogs.ShowMessage("Неверный индекс элемента");
  if (gaps.unwritable > 0) dialogs.ShowMessage(kUnwritablePathsMessage);
}

}  // namespace ct
