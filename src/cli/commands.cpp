#include "cli/commands.h"

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "CT/form/browse_commands.h"
#include "CT/form/index_commands.h"
#include "CT/form/play_commands.h"
#include "CT/form/window_commands.h"
#include "CT/playback/playlist.h"
#include "CT/scan/scan_folder.h"
#include "CT/text.h"
#include "cli/node_text.h"
#include "platform/icu_collation.h"
#include "platform/id3v2_tag.h"
#include "platform/posix_dir.h"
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
  // The scan lists nothing of a folder it cannot open, which for the whole catalogue would be an
  // empty list reported as success.
  if (const int error = platform::FolderOpenError(folder)) {
    throw ct::FileError("Cannot open folder", folder, ports_.files.ErrorText(error));
  }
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

void Cli::BuildTrees() { ct::BuildBrowseTrees(ports_); }

void Cli::Save(const std::string& base_name) {
  dialogs_.save_name = base_name;
  ct::SaveDatabase(ports_);
}

void Cli::LoadFields() { ct::LoadFieldTrees(ports_); }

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
  // A scan builds no tree of its own: the nodes are those that `tree` shows for it.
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

void Cli::PrintCatalog(std::ostream& out) const {
  if (ct::Catalog.Store == nullptr) return;
  const ct::CodePage page = ct::Catalog.Store->code_page();
  const auto shown = [page](std::string_view text) {
    return Escape(ct::TagTextToUtf8(text, page));
  };
  for (const ct::TagRecord* r = ct::Catalog.First; r != nullptr && r->Next != nullptr;
       r = r->Next) {
    out << r->Index << '\t' << (r->HasTag ? 1 : 0) << '\t' << shown(r->Title) << '\t'
        << shown(r->Artist) << '\t' << shown(r->Album) << '\t' << shown(r->Comment) << '\t'
        << shown(r->Genre) << '\t' << r->Year << '\t' << r->Track << '\t' << Escape(r->Path)
        << '\n';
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
