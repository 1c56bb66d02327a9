// Building both browse trees over a large catalogue: the genre tree, then the album split.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CT/browse/album_split.h"
#include "CT/browse/check_chain.h"
#include "CT/browse/genre_tree.h"
#include "CT/catalog/tag_list.h"

namespace {

// A tree in memory that sorts by byte order, enough for the builders.
class MemoryTree : public ct::TreeView {
 public:
  struct Node {
    std::string text;
    std::unique_ptr<ct::NodeData> data;
    std::vector<Node*> children;
  };

  void BeginUpdate() override {}
  void EndUpdate() override {}
  ct::TreeNode AddRoot(std::string_view text) override { return Add(&top_, text, nullptr); }
  ct::TreeNode AddChild(ct::TreeNode parent, std::string_view text,
                        std::unique_ptr<ct::NodeData> data) override {
    return Add(static_cast<Node*>(parent.handle), text, std::move(data));
  }
  void SetImage(ct::TreeNode, int32_t) override {}
  void SortChildren(ct::TreeNode node) override {
    auto& c = static_cast<Node*>(node.handle)->children;
    std::stable_sort(c.begin(), c.end(), [](Node* a, Node* b) { return a->text < b->text; });
  }
  ct::TreeNode NodeAt(int32_t, int32_t) const override { return {}; }
  ct::TreeNode Selected() const override { return {}; }
  ct::NodeData* Data(ct::TreeNode node) const override {
    return static_cast<Node*>(node.handle)->data.get();
  }
  int32_t AbsoluteIndex(ct::TreeNode) const override { return -1; }
  ct::TreeNode FirstNode() const override { return {}; }
  size_t size() const { return nodes_.size(); }

 private:
  ct::TreeNode Add(Node* parent, std::string_view text, std::unique_ptr<ct::NodeData> data) {
    nodes_.push_back(std::make_unique<Node>());
    Node* n = nodes_.back().get();
    n->text = std::string(text);
    n->data = std::move(data);
    parent->children.push_back(n);
    return ct::TreeNode{n};
  }
  Node top_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

// `records` tracks by `records / 20` artists, 10 tracks an album, albums of one artist except
// every seventh, which mixes in a second artist; 60 genres, each artist playing in up to three.
void StartShelf(int32_t records) {
  ct::InitTagList(ct::Catalog);
  ct::RecordCounter = 0;
  std::mt19937 random(42);
  const int32_t artists = std::max(1, records / 20);
  for (int32_t i = 0; i < records; ++i) {
    const int32_t album = i / 10;
    int32_t artist = album / 2 % artists;
    if (album % 7 == 0 && i % 2 == 1) artist = static_cast<int32_t>(random() % artists);
    const int32_t genre = (artist * 3 + static_cast<int32_t>(random() % 3)) % 60;
    ct::AppendFields(ct::Catalog, "/music/track" + std::to_string(i) + ".mp3",
                     "Title " + std::to_string(i), "Artist " + std::to_string(artist),
                     "Album " + std::to_string(album), "", "Genre " + std::to_string(genre),
                     i % 12 + 1, 1990 + i % 30);
  }
}

void BM_BuildBothTrees(benchmark::State& state) {
  StartShelf(static_cast<int32_t>(state.range(0)));
  size_t nodes = 0;
  for (auto _ : state) {
    ct::CheckChain chain;
    MemoryTree tree;
    ct::BuildGenreTree(ct::Catalog, chain, tree);
    ct::BuildAlbumSplit(ct::Catalog, chain, tree);
    nodes = tree.size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  ct::DisposeTagList(ct::Catalog);
}

}  // namespace

BENCHMARK(BM_BuildBothTrees)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
