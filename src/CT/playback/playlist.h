#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/iface/dialogs.h"
#include "CT/iface/file_system.h"
#include "CT/iface/track_list_view.h"

namespace ct {

// The rows of `view` that are selected, in their display order from the top. The walk stops
// once it has taken as many rows as the view counts as selected.
std::vector<int32_t> SelectedRows(const TrackListView& view);

// The Index of the record of each selected row, in display order (SelectedRows); empty when no
// row is selected.
IndexList SelectionToIndexList(const TrackListView& view);

// The records of the selected rows, in display order: each row's own record, whatever catalogue
// it came from. A row without a record gives a null entry. `pages`, when given, receives each
// row's code page.
std::vector<const TagRecord*> SelectedRecords(const TrackListView& view,
                                              std::vector<CodePage>* pages = nullptr);

// The one playlist file, PA.m3u in the user's home folder that `files` names; throws ct::Error
// when no home folder is known.
std::string PlaylistPath(FileSystem& files);
// The working folder given with every hand-off: the home folder, or "/" when none is known.
std::string PlaylistFolder(FileSystem& files);

// What a playlist write left out of the file.
struct PlaylistGaps {
  int32_t missing = 0;     // entries that no record carries
  int32_t unwritable = 0;  // tracks whose path holds a CR or LF, which no playlist line can hold
};

// Writes `records` through `files` to `path` as an extended M3U playlist: "#EXTM3U", then for each
// record "#EXTINF:0,<Artist> - <Title>" and its Path, every line ended by CR LF. The artist and
// title are converted from the record's code page (pages[i] for records[i]; Windows-1251 for all
// when `pages` is empty) to UTF-8, the players' reading of M3U files, and their bytes below 20
// hexadecimal become blanks. A relative path is made whole from the working folder; a path holding
// "#", "%" or "?", starting with "//" or not UTF-8, is written as a file URI with every byte but
// A-Z a-z 0-9 "-._~/" as %HH, any other as its bytes. A null entry (an entry no record carries)
// and a record whose path holds CR or LF are left out and counted. The playlist is written to a
// temporary beside the file it replaces (a link's target, the link kept) and renamed over it.
// Throws ct::Error naming `path` and the OS's reason when a call fails; the earlier playlist then
// stays.
PlaylistGaps WritePlaylist(FileSystem& files, std::span<const TagRecord* const> records,
                           const std::string& path, std::span<const CodePage> pages = {});

// The tracks that the entries of `list` name, each looked up in `catalog` with SeekRecord from
// wherever the cursor stands, written as above in the code page of the catalogue's store. The
// cursor stays where the last lookup left it. An absent catalogue carries no entry.
PlaylistGaps WritePlaylist(FileSystem& files, TagList& catalog, std::string_view list,
                           const std::string& path);

// The records that `list` names in `catalog`, in its order, as the writer above looks them up;
// a null entry for each index no record carries.
std::vector<const TagRecord*> RecordsByIndex(TagList& catalog, std::string_view list);

// Tells the user, once each, that entries were missing ("Неверный индекс элемента") and that
// tracks were left out for their paths.
void ReportPlaylistGaps(const PlaylistGaps& gaps, Dialogs& dialogs);

// The message for tracks left out because of their paths.
inline constexpr std::string_view kUnwritablePathsMessage =
    "Некоторые дорожки не вошли в список воспроизведения: путь к их файлу содержит перевод "
    "строки.";

}  // namespace ct
