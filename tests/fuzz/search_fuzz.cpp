// The search over a catalogue and a query made from the input (fuzz::SplitParts): the first part
// is the query, the first byte of the second the code page, and the parts after it the texts of
// up to eight records, six at a time (title, artist, album, genre, comment, path). The query
// parses into terms of folded texts without zero bytes; the index finds, in catalogue order,
// the records that the plain search of the tests finds; and a search from its own result finds
// them again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/search/query.h"
#include "CT/search/search_index.h"
#include "fuzz/fuzz_support.h"
#include "search/plain_search.h"

using fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  parts.resize(std::max<size_t>(parts.size(), 2));
  const auto page =
      static_cast<ct::CodePage>(parts[1].empty() ? 0 : static_cast<unsigned char>(parts[1][0]) % 5);

  const ct::CodePage was = ct::TagCodePage;
  ct::TagCodePage = page;
  ct::TagList list;
  ct::InitTagList(list);
  ct::TagCodePage = was;
  for (size_t first = 2; first < parts.size() && first < 2 + 8 * 6; first += 6) {
    auto text = [&](size_t k) -> const std::string& {
      static const std::string none;
      return first + k < parts.size() ? parts[first + k] : none;
    };
    ct::AppendFields(list, text(5), text(0), text(1), text(2), text(4), text(3), -1,
                     static_cast<int32_t>(text(4).size()) - 1);
  }

  const ct::Query query = ct::ParseQuery(parts[0]);
  for (const ct::QueryTerm& t : query.terms) {
    Expect((t.field == ct::SearchField::kYear) == t.texts.empty(), "texts for every word");
    for (const std::string& text : t.texts) {
      Expect(!text.empty() && text.find('\0') == std::string::npos, "folded, no zero byte");
    }
  }
  Expect(ct::Narrows(query, query), "a query narrows itself");

  ct::InPlaceSearchThreads threads;
  const auto index = ct::SearchIndex::Build(list, threads);
  const ct::SearchResult found = index->Search(query, threads);
  std::vector<search_plain::PlainRecord> plain;
  for (const ct::TagRecord* r = list.First; r->Next != nullptr; r = r->Next) {
    plain.push_back(search_plain::Plain(*r, page, search_plain::TableTransliteration));
  }
  const std::vector<uint32_t> want = search_plain::PlainSearch(plain, query);
  Expect(std::vector<uint32_t>(found.positions.begin(), found.positions.end()) == want,
         "the plain search's records, in order");
  const ct::SearchResult again = index->Search(query, threads, nullptr, &found);
  Expect(again.positions == found.positions, "searched again from its own result");
  ct::DisposeTagList(list);
  return 0;
}
