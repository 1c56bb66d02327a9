#include "cli/commands.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "CT/form/browse_commands.h"
#include "CT/form/index_commands.h"
#include "CT/form/play_commands.h"
#include "CT/form/window_commands.h"
#include "CT/playback/playlist.h"
#include "CT/scan/scan_folder.h"
#include "CT/search/search_index.h"
#include "CT/text.h"
#include "cli/node_text.h"
#include "platform/icu_collation.h"
#include "platform/id3v2_tag.h"
#include "platform/posix_file_system.h"

namespace mp3shelf {

Cli::Cli()
    : tree_(platform::UserCollation()),
      ports_{list_,
             tree_,
             progress_,
             dialogs_,
             shell_,
             window_,
             work_,
             platform::LocalFileSystem(),
             platform::TagLibParser()} {}

void Cli::Scan(const std::string& folder) {
  // A folder that cannot be opened or listed ends the scan with its ct::Error.
  dialogs_.folder = folder;
  unread_files_.clear();
  try {
    ct::SearchMp3(ports_);
  } catch (const ct::UnreadFilesError& e) {
    unread_files_ = e.what();
  }
}

void Cli::Open(const std::string& index_file) {
  dialogs_.open_name = index_file;
  ct::OpenDatabase(ports_);
}

void Cli::OpenCatalog(const std::string& index_file) {
  dialogs_.open_name = index_file;
  ct::OpenCatalog(ports_);
}

void Cli::BuildTrees() { ct::BuildBrowseTrees(ports_); }

void Cli::Save(const std::string& base_name) {
  dialogs_.save_name = base_name;
  ct::SaveDatabase(ports_);
}

void Cli::OpenWithFields(const std::string& index_file) {
  dialogs_.open_name = index_file;
  ct::OpenDatabaseWithFieldTrees(ports_);
}

void Cli::WritePlaylist(const std::vector<std::string>& nodes, const std::string& out_file) {
  if (nodes.empty()) {
    // Every record, as the popup command writes a freshly filled list with every row selected.
    TextTrackList all;
    ct::FillFromCatalog(ct::Catalog, all, progress_);
    all.SelectAll();
    ct::FormPorts ports{all,     tree_, progress_,    dialogs_,    shell_,
                        window_, work_, ports_.files, ports_.id3v2};
    // An empty catalogue still gives its playlist, the header alone, so that OUTFILE always
    // shows the catalogue it was asked for.
    if (!ct::WriteSelectedRowsPlaylist(ports, out_file)) {
      ct::WritePlaylist(ports_.files, {}, out_file);
    }
    return;
  }
  // A scan and OpenCatalog build no tree of their own: the nodes are those that `tree` shows.
  if (tree_.Roots().empty()) BuildTrees();
  // The command line's texts are UTF-8: a node is the one whose text reads the same.
  std::string wanted;
  ct::TreeNode node;
  std::vector<ct::TreeNode> level = tree_.Roots();
  for (const std::string& text : nodes) {
    wanted += (wanted.empty() ? "\"" : " \"") + text + "\"";
    node = {};
    for (ct::TreeNode candidate : level) {
      if (ct::TagTextToUtf8(tree_.Text(candidate), tree_.CodePageOf(candidate)) == text) {
        node = candidate;
        break;
      }
    }
    if (!node) throw ct::Error("Узел дерева не найден: " + wanted);
    level = tree_.Children(node);
  }
  tree_.selected = node;
  list_.focused = false;
  if (!ct::WriteTreeNodePlaylist(ports_, out_file)) {
    throw ct::Error("У узла дерева нет своих дорожек: " + wanted);
  }
}

namespace {

// The records of Catalog that match `query`, in catalogue order, as a selection.
ct::SelectionList Search(const std::string& query) {
  ct::InPlaceSearchThreads threads;
  const std::unique_ptr<ct::SearchIndex> index = ct::SearchIndex::Build(ct::Catalog, threads);
  ct::SelectionList found;
  ct::ResultToSelection(*index, index->Search(ct::ParseQuery(query), threads), found);
  return found;
}

// Rows collected in one buffer and handed to the stream a block at a time: a row costs no
// allocation of its own and the stream one call per block.
class RowPrinter {
 public:
  RowPrinter(ct::CodePage page, std::ostream& out) : page_(page), out_(out) {
    buffer_.resize(2 * kBlock);
  }
  ~RowPrinter() { Flush(); }
  RowPrinter(const RowPrinter&) = delete;
  RowPrinter& operator=(const RowPrinter&) = delete;

  void Print(const ct::TagRecord& r) {
    const std::string_view artist = Shown(r.Artist, artist_);
    const std::string_view album = Shown(r.Album, album_);
    const std::string_view comment = Shown(r.Comment, comment_);
    const std::string_view genre = Shown(r.Genre, genre_);
    const std::string_view title = Utf8(r.Title);  // last: the columns convert in the same room
    // Room for the row as the longest it can come out: three numbers and their tabs, the tag
    // flag, the title and the path escaped, the columns as shown, the line's end.
    char* at = Room(3 * kNumber + 2 + kMaxEscapedPerByte * (title.size() + r.Path.size()) + 1 +
                    artist.size() + album.size() + comment.size() + genre.size() + 1);
    at = Number(at, r.Index);
    *at++ = r.HasTag ? '1' : '0';
    *at++ = '\t';
    at = AppendEscaped(at, title);
    *at++ = '\t';
    for (const std::string_view shown : {artist, album, comment, genre}) {
      std::memcpy(at, shown.data(), shown.size());
      at += shown.size();
    }
    at = Number(at, r.Year);
    at = Number(at, r.Track);
    at = AppendEscaped(at, r.Path);
    *at++ = '\n';
    used_ = static_cast<size_t>(at - buffer_.data());
    if (used_ >= kBlock) Flush();
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  static constexpr size_t kNumber = 12;  // an int32_t's digits and sign, and a tab

  // The last text a column showed: the tracks of one album and artist come one after another
  // with the same texts (mostly the same bytes in memory), which are then escaped once, not per
  // row.
  struct Column {
    const char* data = nullptr;
    size_t size = 0;
    std::string shown;  // its bytes as printed, tab included; empty before the first row
  };

  // Where the next `size` bytes go: after the rows collected so far, or at the start once they
  // are handed on; the buffer grows for a row longer than it.
  char* Room(size_t size) {
    if (used_ + size > buffer_.size()) {
      Flush();
      if (size > buffer_.size()) buffer_.resize(size);
    }
    return buffer_.data() + used_;
  }
  static char* Number(char* at, int32_t n) {
    at = std::to_chars(at, at + kNumber, n).ptr;
    *at++ = '\t';
    return at;
  }
  // A text of ASCII bytes reads the same in every code page, and is valid UTF-8 as it stands.
  static bool IsAscii(std::string_view text) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080) == 0;
  }
  // A tag text in UTF-8, valid until the next call.
  std::string_view Utf8(std::string_view text) {
    return IsAscii(text) ? text : std::string_view(converted_ = ct::TagTextToUtf8(text, page_));
  }
  std::string_view Shown(std::string_view text, Column& column) {
    const bool same = text.size() == column.size &&
                      (text.empty() || text.data() == column.data ||
                       std::memcmp(text.data(), column.data, text.size()) == 0);
    if (column.shown.empty() || !same) {
      column.data = text.data();
      column.size = text.size();
      column.shown.clear();
      AppendEscaped(column.shown, Utf8(text));
      column.shown += '\t';
    }
    return column.shown;
  }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

  ct::CodePage page_;
  std::ostream& out_;
  std::string buffer_;  // the rows collected, in its first used_ bytes
  size_t used_ = 0;
  std::string converted_;
  Column artist_, album_, comment_, genre_;
};

}  // namespace

void Cli::WriteFoundPlaylist(const std::string& query, const std::string& out_file) {
  // The results fill a list as a press on a tree node fills it; every row is then selected.
  const ct::SelectionList selection = Search(query);
  TextTrackList found;
  ct::FillFromSelection(selection, found, progress_);
  found.SelectAll();
  found.focused = true;
  ct::FormPorts ports{found,   tree_, progress_,    dialogs_,    shell_,
                      window_, work_, ports_.files, ports_.id3v2};
  if (!ct::WriteSelectedRowsPlaylist(ports, out_file))
    ct::WritePlaylist(ports_.files, {}, out_file);
}

void Cli::PrintCatalog(std::ostream& out) const {
  if (ct::Catalog.Store == nullptr) return;
  RowPrinter rows(ct::Catalog.Store->code_page(), out);
  for (const ct::TagRecord* r = ct::Catalog.First; r != nullptr && r->Next != nullptr;
       r = r->Next) {
    rows.Print(*r);
  }
}

void Cli::PrintFound(const std::string& query, std::ostream& out) const {
  if (ct::Catalog.Store == nullptr) return;
  const ct::SelectionList found = Search(query);
  RowPrinter rows(ct::Catalog.Store->code_page(), out);
  for (const ct::SelectionNode* n = found.FirstNode; n->Next != nullptr; n = n->Next) {
    rows.Print(*n->Record);
  }
}

void Cli::PrintTree(std::ostream& out) const {
  tree_.Walk([&](ct::TreeNode node, int depth) {
    out << std::string(2 * static_cast<size_t>(depth), ' ')
        << Escape(ct::TagTextToUtf8(tree_.Text(node), tree_.CodePageOf(node)))
        << NodeGroupText(tree_.Data(node)) << '\n';
  });
}

}  // namespace mp3shelf
