// The track list of the window with 100 000 rows: the fill from the catalogue, the sort by a
// column, and the memory a row takes. Runs the real form on the offscreen platform.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QTableView>
#include <cstdint>
#include <random>
#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "Main/qt_track_list.h"
#include "Main/tform1.h"

namespace {

constexpr int kRows = 100000;

class NoDialogs : public ct::Dialogs {
 public:
  bool OpenFile(std::string_view, std::string&) override { return false; }
  std::string OpenFileName() const override { return {}; }
  bool SaveFile(std::string_view, std::string&) override { return false; }
  std::string PickFolder(std::string_view, uint32_t) override { return {}; }
  void ShowMessage(std::string_view) override {}
};

class NoShell : public ct::Shell {
 public:
  void Execute(std::string_view, std::string_view, std::string_view, int32_t) override {}
};

// A catalogue of kRows records with texts of a real collection's lengths, in random order.
ct::TagList& Records() {
  static ct::TagList list = [] {
    ct::TagList l;
    ct::InitTagList(l);
    std::mt19937 random(7);
    for (int i = 0; i < kRows; ++i) {
      const std::string artist = "Artist " + std::to_string(random() % 2000);
      const std::string album = "Album " + std::to_string(random() % 5000);
      const std::string title = "Title of the track " + std::to_string(random() % 1000000);
      const std::string path = "/home/user/Music/" + artist + "/" + album + "/" + title + ".mp3";
      ct::AppendFields(l, path, title, artist, album, "", "Genre " + std::to_string(random() % 30),
                       1, 2000);
    }
    return l;
  }();
  return list;
}

struct Window {
  NoDialogs dialogs;
  NoShell shell;
  TForm1 form{&dialogs, shell};
  Window() {
    form.show();
    QCoreApplication::processEvents();
  }
  void Fill() {
    ct::ProgressTotal = kRows;
    ct::FillFromCatalog(Records(), form.ports().list, form.ports().progress);
  }
  void Empty() {
    form.track_list().Clear();
    QCoreApplication::processEvents();
  }
};

Window& TheWindow() {
  static Window* window = new Window;  // lives until the process ends, like the program's form
  return *window;
}

// The fill command alone: the window is redrawn after it returns.
void BM_FillFromCatalog(benchmark::State& state) {
  Window& w = TheWindow();
  Records();
  for (auto _ : state) {
    state.PauseTiming();
    w.Empty();
    state.ResumeTiming();
    w.Fill();
  }
  state.counters["rows"] = w.form.track_list().RowCount();
}
BENCHMARK(BM_FillFromCatalog)->Unit(benchmark::kMillisecond)->Iterations(10);

// The fill and the view's layout and first paint after it.
void BM_FillAndShow(benchmark::State& state) {
  Window& w = TheWindow();
  Records();
  for (auto _ : state) {
    state.PauseTiming();
    w.Empty();
    state.ResumeTiming();
    w.Fill();
    w.form.findChild<QTableView*>("ListView1")->viewport()->repaint();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_FillAndShow)->Unit(benchmark::kMillisecond)->Iterations(10);

// A click on a column over rows in catalogue (random) order.
void BM_SortByColumn(benchmark::State& state) {
  Window& w = TheWindow();
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    w.Empty();
    w.Fill();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    ct::SortByColumn(w.form.track_list(), column);
  }
}
BENCHMARK(BM_SortByColumn)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(10);

// Bytes of memory per row: the model's rows, and everything the fill took from the heap (the
// model and the view's bookkeeping; the texts are the catalogue's).
void BM_BytesPerRow(benchmark::State& state) {
  Window& w = TheWindow();
  Records();
  double model_bytes = 0, heap_bytes = 0;
  for (auto _ : state) {
    w.Empty();
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    w.Fill();
    QCoreApplication::processEvents();
    const size_t after = mallinfo2().uordblks;
    model_bytes = static_cast<double>(w.form.track_list().model().row_bytes()) / kRows;
    heap_bytes = static_cast<double>(after - before) / kRows;
  }
  state.counters["model_bytes_per_row"] = model_bytes;
  state.counters["heap_bytes_per_row"] = heap_bytes;
}
BENCHMARK(BM_BytesPerRow)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
