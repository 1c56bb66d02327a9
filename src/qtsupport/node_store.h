#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace mp3shelf {

// Texts of a tree whose nodes are only ever added, kept in blocks and freed together with the
// store: a text costs no allocation of its own. A million-track catalogue's trees have about a
// million nodes, and most artist and album names are too long for a string's own buffer.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // A copy of `text`, valid while the store lives.
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
      const size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      free_ = blocks_.back().get();
      left_ = size;
    }
    char* copy = free_;
    std::memcpy(copy, text.data(), text.size());
    free_ += text.size();
    left_ -= text.size();
    return {copy, text.size()};
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t left_ = 0;
};

// The nodes of such a tree, kept in blocks and freed together with the store, so that a node
// costs no allocation of its own either.
template <typename Node>
class NodeStore {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  // A new default node, valid while the store lives.
  Node* NewNode() {
    if (left_ == 0) {
      blocks_.push_back(std::make_unique<Node[]>(kNodesPerBlock));
      left_ = kNodesPerBlock;
    }
    return &blocks_.back()[kNodesPerBlock - left_--];
  }

 private:
  static constexpr size_t kNodesPerBlock = 1024;

  std::vector<std::unique_ptr<Node[]>> blocks_;
  size_t left_ = 0;
};

}  // namespace mp3shelf
