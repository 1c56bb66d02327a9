/*
 * Turns the selected rows or the selected tree node into a playlist file and hands that file to
 * the shell. The play and enqueue commands share all their steps and differ only in the HandOff
 * function passed down. The shell is given just a path, so the playlist has to be written before
 * the hand-off. PlayTrack goes round the playlist and hands over a track's own path.
 */
#include "CT/form/play_commands.h"

#include <vector>

#include "CT/browse/browse_node.h"
#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/indexdb/field_tree.h"
#include "CT/playback/playlist.h"
#include "CT/playback/shell_handoff.h"

namespace ct {

namespace {

using HandOff = void (*)(Shell&, FileSystem&, std::string_view);

// The tracks of a browse node, looked up in the catalogue it was built from, written to `path`.
PlaylistGaps WriteBrowseNodePlaylist(FileSystem& files, const BrowseNodeData& node,
                                     const std::string& path) {
  // Lives until the playlist is written, as the record pointers may lead into it.
  TagList own;
  const std::vector<const TagRecord*> records =
      RecordsByIndex(NodeCatalogue(node, own), node.Group->Indices);
  // One page serves every record, since all come from one catalogue; a node without a store counts
  // as Windows-1251.
  const CodePage page = node.Store != nullptr ? node.Store->code_page() : CodePage::kCp1251;
  return WritePlaylist(files, records, path, std::vector<CodePage>(records.size(), page));
}

void RowsCommand(FormPorts& ports, HandOff hand_off) {
  const std::string path = PlaylistPath(ports.files);
  // An exception from the write skips the hand-off.
  WriteSelectedRowsPlaylist(ports, path);
  hand_off(ports.shell, ports.files, path);
}

void ButtonCommand(FormPorts& ports, HandOff hand_off) {
  // Focus alone decides: a focused list with no row selected does not fall back to the tree.
  if (ports.list.HasFocus()) {
    RowsCommand(ports, hand_off);
    return;
  }
  const std::string path = PlaylistPath(ports.files);
  if (WriteTreeNodePlaylist(ports, path)) hand_off(ports.shell, ports.files, path);
}

}  // namespace

bool WriteSelectedRowsPlaylist(FormPorts& ports, const std::string& path) {
  std::vector<CodePage> pages;
  const std::vector<const TagRecord*> records = SelectedRecords(ports.list, &pages);
  // Returning before WritePlaylist leaves an existing file untouched.
  if (records.empty()) return false;
  ReportPlaylistGaps(WritePlaylist(ports.files, records, path, pages), ports.dialogs);
  return true;
}

bool WriteTreeNodePlaylist(FormPorts& ports, const std::string& path) {
  const TreeNode node = ports.tree.Selected();
  if (!node) return false;
  const NodeData* data = ports.tree.Data(node);
  // A cast of null data gives null, so a node without data fails both casts and returns false.
  if (const auto* browse = dynamic_cast<const BrowseNodeData*>(data)) {
    ReportPlaylistGaps(WriteBrowseNodePlaylist(ports.files, *browse, path), ports.dialogs);
    return true;
  }
  if (const auto* stored = dynamic_cast<const TreeData*>(data)) {
    // The group's positions name records of its database file, not of any catalogue: the tracks
    // are read from there, or the reader's error says why they cannot be.
    const TagList tracks = ReadStoredTracks(ports.files, *stored);
    std::vector<const TagRecord*> records;
    // The list's last record, whose Next is null, only marks the end: A, B, end gives two tracks.
    // A list without tracks still writes a playlist and returns true.
    for (const TagRecord* r = tracks.First; r != nullptr && r->Next != nullptr; r = r->Next) {
      records.push_back(r);
    }
    const std::vector<CodePage> pages(records.size(), tracks.Store->code_page());
    ReportPlaylistGaps(WritePlaylist(ports.files, records, path, pages), ports.dialogs);
    return true;
  }
  return false;
}

void PlaySelectedRows(FormPorts& ports) { RowsCommand(ports, ShellOpen); }
void EnqueueSelectedRows(FormPorts& ports) { RowsCommand(ports, ShellEnqueue); }
void PlayButton(FormPorts& ports) { ButtonCommand(ports, ShellOpen); }
void EnqueueButton(FormPorts& ports) { ButtonCommand(ports, ShellEnqueue); }

void PlayTrack(FormPorts& ports) {
  const int32_t row = ports.list.FirstSelected();
  if (row < 0) return;
  const std::string_view path = ports.list.SubItem(row, 3);
  if (!path.empty()) ShellOpen(ports.shell, ports.files, path);
}

}  // namespace ct
