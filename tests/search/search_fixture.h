// A catalogue made in memory for the search's tests, with its index.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/search/search_index.h"
#include "CT/text.h"

namespace search_fixture {

// One track: its texts in UTF-8 (the path is its bytes), or, with `bytes`, the title, artist,
// album, genre and comment as the bytes the record holds whatever the page (as the program's own
// texts, which are Windows-1251). `letter` names it in the tests' answers.
struct Track {
  std::string letter, title, artist, album, genre, comment;
  int32_t year = -1;
  std::string path;
  bool bytes = false;
};

// Runs each piece on a thread of its own, so that the pieces do run at once.
class ThreadPerPiece : public ct::SearchThreads {
 public:
  void RunPieces(size_t count, const std::function<void(size_t)>& piece) override {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) threads.emplace_back(piece, i);
    for (std::thread& t : threads) t.join();
  }
};

// A catalogue in `page` of those `tracks` whose texts the page holds, and its index.
struct Catalogue {
  Catalogue(const std::vector<Track>& tracks, ct::CodePage page,
            ct::SearchThreads* threads = nullptr) {
    const ct::CodePage was = ct::TagCodePage;
    ct::TagCodePage = page;
    ct::InitTagList(list);
    ct::TagCodePage = was;
    for (const Track& t : tracks) {
      auto in_page = [&](const std::string& text, std::string& bytes) {
        bytes = t.bytes ? text : ct::Utf8ToTagText(text, page);
        return t.bytes || ct::TagTextToUtf8(bytes, page) == text;
      };
      std::string title, artist, album, genre, comment;
      if (!in_page(t.title, title) || !in_page(t.artist, artist) || !in_page(t.album, album) ||
          !in_page(t.genre, genre) || !in_page(t.comment, comment)) {
        continue;
      }
      ct::AppendFields(list, t.path, title, artist, album, comment, genre, -1, t.year);
      letters += t.letter;
    }
    for (ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) records.push_back(r);
    ct::InPlaceSearchThreads in_place;
    index = ct::SearchIndex::Build(list, threads != nullptr ? *threads : in_place);
  }

  ct::TagList list;
  std::string letters;                  // of the tracks it holds, in order
  std::vector<ct::TagRecord*> records;  // not owned
  std::unique_ptr<ct::SearchIndex> index;
};

}  // namespace search_fixture
