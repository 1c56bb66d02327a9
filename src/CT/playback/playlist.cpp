#include "CT/playback/playlist.h"

#include <algorithm>
#include <memory>

#include "CT/error.h"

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

// The playlist file, written from its start. Writes collect in a buffer that goes to the file
// whenever it fills, so that a failing write shows up at the Write that flushed, or at the latest
// at Close; each failure throws ct::Error naming the file. A file still open when this goes is
// closed, errors ignored: only a failure leaves one open.
class PlaylistFile {
 public:
  PlaylistFile(FileSystem& files, const std::string& path) : files_(files), path_(path) {
    if (const int error = Uninterrupted([&] { return files_.Rewrite(path_, file_); })) {
      Fail("Cannot open file", error);
    }
    buffer_.reserve(kBufferSize);
  }
  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) Flush();
  }
  // Writes out what is buffered and closes the file, which is closed either way.
  void Close() {
    int error = WriteAll(*file_, buffer_);
    const int closed = CloseFile(*file_);
    file_.reset();
    if (error == 0) error = closed;
    if (error != 0) Fail("Cannot write file", error);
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
    file.Write(r->Path);
    file.Write(kLineEnd);
  }
  file.Close();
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
