// The window's commands over the benchmark corpus, with the Qt views filled and shown on the
// offscreen platform: both tree builds (SpeedButton2), a press on the largest node, a playlist of
// every row, a sort of every row, and the field trees (SpeedButton1 after a save and an open).
// Each is timed at 100 000 and at 1 000 000 tracks; pick one size with
// --benchmark_filter=/100000$ or /1000000$.
//
// `window_bench --rss N` instead lists N tracks, builds both trees, prints the memory the window
// then holds and exits: run it under /usr/bin/time -v for the peak. `window_bench --corpus N DIR`
// writes the corpus of N tracks as files below DIR (kept while its marker file is there), for
// the peak memory of the headless tool's commands.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CT/browse/browse_node.h"
#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/form/browse_commands.h"
#include "CT/form/index_commands.h"
#include "CT/form/play_commands.h"
#include "Main/qt_track_list.h"
#include "Main/qt_tree.h"
#include "Main/tform1.h"
#include "cli/text_adapters.h"
#include "corpus.h"

namespace {

void Settle() { QCoreApplication::processEvents(); }

// One window over a corpus of `tracks` tracks: every track listed, both trees built once.
struct Session {
  explicit Session(int32_t n)
      : tracks(n),
        folder("/tmp/mp3shelf-window-bench-" + std::to_string(n)),
        form(&dialogs, shell) {
    // The save dialog answers a base name in the folder, the open dialog its index file.
    dialogs.save_name = folder + "/db";
    dialogs.open_name = dialogs.save_name + ".index";
    std::filesystem::create_directories(folder);
    form.resize(900, 700);
    form.show();
    Settle();
    bench::CorpusShape shape;
    shape.tracks = n;
    ct::RecordCounter = 0;
    bench::FillCatalog(ct::Catalog, shape);
    ListAll();
    ct::BuildBrowseTrees(form.ports());
    Settle();
  }

  QTreeView& tree_view() { return *form.findChild<QTreeView*>("TreeView1"); }
  QTableView& list_view() { return *form.findChild<QTableView*>("ListView1"); }

  // Every track of Catalog as the rows, as "Искать MP3" leaves them.
  void ListAll() {
    form.track_list().Clear();
    ct::ProgressTotal = static_cast<int32_t>(ct::RecordCount(ct::Catalog));
    ct::FillFromCatalog(ct::Catalog, form.ports().list, form.ports().progress);
    Settle();
  }

  void RepaintViews() {
    tree_view().viewport()->repaint();
    list_view().viewport()->repaint();
    Settle();
  }

  int32_t tracks;
  std::string folder;
  mp3shelf::PresetDialogs dialogs;
  mp3shelf::NullShell shell;
  TForm1 form;
  bool saved_and_opened = false;
};

std::unique_ptr<Session> current;

Session& SessionOf(int32_t tracks) {
  if (!current || current->tracks != tracks) {
    current.reset();
    malloc_trim(0);
    current = std::make_unique<Session>(tracks);
  }
  return *current;
}

// The node of the last build whose group lists the most tracks.
mp3shelf::TreeModel::Node* LargestNode(mp3shelf::TreeModel& model) {
  mp3shelf::TreeModel::Node* best = nullptr;
  size_t best_count = 0;
  std::vector<mp3shelf::TreeModel::Node*> stack{model.root()};
  while (!stack.empty()) {
    mp3shelf::TreeModel::Node* n = stack.back();
    stack.pop_back();
    if (const auto* d = dynamic_cast<const ct::BrowseNodeData*>(n->data.get())) {
      const size_t count = ct::IndexListCount(d->Group->Indices);
      if (count >= best_count) {
        best = n;
        best_count = count;
      }
    }
    for (mp3shelf::TreeModel::Node* c : n->children) stack.push_back(c);
  }
  return best;
}

int32_t Tracks(const benchmark::State& state) { return static_cast<int32_t>(state.range(0)); }

void BM_BuildBothTrees(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  for (auto _ : state) {
    s.form.SpeedButton2Click();
    s.RepaintViews();
  }
  state.counters["tree_nodes"] = static_cast<double>(s.form.tree().model().root()->children.size());
}

void BM_PressLargestNode(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  mp3shelf::TreeModel& model = s.form.tree().model();
  mp3shelf::TreeModel::Node* node = LargestNode(model);
  s.tree_view().selectionModel()->setCurrentIndex(model.IndexOf(node),
                                                  QItemSelectionModel::ClearAndSelect);
  const QPoint at = s.tree_view().visualRect(model.IndexOf(model.root()->children[0])).center();
  for (auto _ : state) {
    ct::LastTreeNode = -1;
    s.form.Select(at.x(), at.y());
    s.RepaintViews();
  }
  state.counters["rows"] = s.form.track_list().RowCount();
  s.ListAll();
}

void BM_PlaylistOfAllRows(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  s.list_view().selectAll();
  Settle();
  const std::string path = s.folder + "/PA.m3u";
  for (auto _ : state) {
    s.list_view().selectAll();
    ct::WriteSelectedRowsPlaylist(s.form.ports(), path);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  s.list_view().clearSelection();
  Settle();
}

// "Искать MP3"'s fill of every track, after the list was emptied.
void BM_FillAllRows(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  for (auto _ : state) {
    state.PauseTiming();
    s.form.track_list().Clear();
    Settle();
    state.ResumeTiming();
    ct::FillFromCatalog(ct::Catalog, s.form.ports().list, s.form.ports().progress);
    s.RepaintViews();
  }
  state.counters["rows"] = s.form.track_list().RowCount();
}

// Every row's selected state read through the list's interface, with every tenth row selected
// one by one (as many ranges as selected rows).
void BM_ReadScatteredSelection(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  QItemSelection scattered;
  const QAbstractItemModel* model = s.list_view().model();
  for (int row = 0; row < model->rowCount(); row += 10) {
    scattered.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
  }
  s.list_view().selectionModel()->select(scattered, QItemSelectionModel::ClearAndSelect);
  Settle();
  int32_t selected = 0;
  for (auto _ : state) {
    // A change of the selection makes the list read it anew.
    s.list_view().selectionModel()->select(model->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const ct::TrackListView& list = s.form.track_list();
    selected = 0;
    for (int32_t row = 0; row < list.RowCount(); ++row) selected += list.IsSelected(row);
    benchmark::DoNotOptimize(list.SelectedCount());
  }
  state.counters["selected"] = selected;
  s.list_view().clearSelection();
  Settle();
}

// A click on "Артист" over rows that stand in path order.
void BM_SortAllRows(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  for (auto _ : state) {
    state.PauseTiming();
    ct::SortByColumn(s.form.track_list(), 4);
    Settle();
    state.ResumeTiming();
    s.form.ListView1ColumnClick(1);
    s.RepaintViews();
  }
}

// The same with every row selected: the selection follows the rows.
void BM_SortAllRowsSelected(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  s.list_view().selectAll();
  Settle();
  for (auto _ : state) {
    state.PauseTiming();
    ct::SortByColumn(s.form.track_list(), 4);
    Settle();
    state.ResumeTiming();
    s.form.ListView1ColumnClick(1);
    s.RepaintViews();
  }
  state.counters["selected"] = s.form.track_list().SelectedCount();
  s.list_view().clearSelection();
  Settle();
}

void BM_LoadFieldTrees(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  if (!s.saved_and_opened) {
    s.form.N3Click();
    s.form.N2Click();
    Settle();
    s.saved_and_opened = true;
  }
  for (auto _ : state) {
    s.form.SpeedButton1Click();
    s.RepaintViews();
  }
}

// The repaint that follows every command above, alone: what each figure holds besides the command.
void BM_RepaintOnly(benchmark::State& state) {
  Session& s = SessionOf(Tracks(state));
  for (auto _ : state) s.RepaintViews();
}

void Register(int32_t tracks, int iterations) {
  auto add = [&](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(tracks)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->UseRealTime();
  };
  add("BM_BuildBothTrees", BM_BuildBothTrees);
  add("BM_FillAllRows", BM_FillAllRows);
  add("BM_ReadScatteredSelection", BM_ReadScatteredSelection);
  add("BM_PressLargestNode", BM_PressLargestNode);
  add("BM_PlaylistOfAllRows", BM_PlaylistOfAllRows);
  add("BM_SortAllRows", BM_SortAllRows);
  add("BM_SortAllRowsSelected", BM_SortAllRowsSelected);
  add("BM_LoadFieldTrees", BM_LoadFieldTrees);
  add("BM_RepaintOnly", BM_RepaintOnly);
}

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The window with `tracks` rows and both trees, then its memory.
int ReportMemory(int32_t tracks) {
  malloc_trim(0);
  const size_t heap_before = mallinfo2().uordblks + mallinfo2().hblkhd;
  {
    Session s(tracks);
    s.RepaintViews();
    const struct mallinfo2 info = mallinfo2();
    const size_t heap = info.uordblks + info.hblkhd - heap_before;
    const size_t store = ct::Catalog.Store ? ct::Catalog.Store->allocated_bytes() : 0;
    std::printf("tracks %d\n", tracks);
    std::printf("heap in use          %10.1f MB  %7.1f bytes a track\n", heap / 1e6,
                static_cast<double>(heap) / tracks);
    std::printf("  catalogue store    %10.1f MB  %7.1f bytes a track\n", store / 1e6,
                static_cast<double>(store) / tracks);
    std::printf("  list rows (model)  %10.1f MB  %7.1f bytes a track\n",
                s.form.track_list().model().row_bytes() / 1e6,
                static_cast<double>(s.form.track_list().model().row_bytes()) / tracks);
    std::printf("peak RSS             %10.1f MB\n", PeakKilobytes() / 1e3);
    std::fflush(stdout);
    std::_Exit(0);  // the window's teardown is not what is measured
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--rss") == 0) return ReportMemory(std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "--corpus") == 0) {
    bench::CorpusShape shape;
    shape.tracks = std::atoi(argv[2]);
    return bench::WriteFileCorpus(argv[3], shape) ? 0 : 1;
  }
  Register(100000, 5);
  Register(1000000, 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  current.reset();
  return 0;
}
