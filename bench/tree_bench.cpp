// Building both browse trees (the magnifier) over the corpus, in a tree held in memory: the
// builders' own cost, without the window's views. At 100 000 tracks the same build walking every
// chain, as the lookups' reference, runs beside it.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "CT/browse/album_split.h"
#include "CT/browse/check_chain.h"
#include "CT/browse/genre_tree.h"
#include "CT/catalog/check_list.h"
#include "CT/catalog/node_tree.h"
#include "CT/catalog/tag_list.h"
#include "corpus.h"

namespace {

void BuildBoth(benchmark::State& state, bool walk) {
  bench::CorpusShape shape;
  shape.tracks = static_cast<int32_t>(state.range(0));
  ct::RecordCounter = 0;
  bench::FillCatalog(ct::Catalog, shape);
  size_t nodes = 0;
  for (auto _ : state) {
    auto chain = std::make_unique<ct::CheckChain>();
    // The reference keeps no lookup beside any list: every find walks its chain.
    chain->LookupFrom = walk ? INT32_MAX : ct::kCheckLookupFrom;
    auto tree = std::make_unique<ct::NodeTree>(ct::ByteOrder());
    ct::BuildGenreTree(ct::Catalog, *chain, *tree);
    ct::BuildAlbumSplit(ct::Catalog, *chain, *tree);
    nodes = tree->node_count();
    benchmark::DoNotOptimize(nodes);
    // The program never frees its trees, so neither is timed here.
    state.PauseTiming();
    tree.reset();
    chain.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  ct::DisposeTagList(ct::Catalog);
}

void BM_BuildBothTrees(benchmark::State& state) { BuildBoth(state, false); }
void BM_BuildBothTreesWalking(benchmark::State& state) { BuildBoth(state, true); }

}  // namespace

BENCHMARK(BM_BuildBothTrees)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBothTreesWalking)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
