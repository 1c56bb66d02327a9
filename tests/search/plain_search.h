// The plain search that the index is held to: every record's fields folded one by one and each
// searched for the terms, in the simplest way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/search/fold.h"
#include "CT/search/query.h"
#include "CT/text.h"

namespace search_plain {

using Transliterate = std::string (*)(std::string_view folded);

inline std::string TableTransliteration(std::string_view folded) {
  std::string out;
  ct::AppendTransliteration(folded, out);
  return out;
}

// One record as the plain search sees it: each field folded, followed by its transliteration.
struct PlainRecord {
  // By SearchField; kAny's is the file name's and those of the five tag fields, one after
  // another.
  std::vector<std::string> fields;
  int32_t year;
};

inline PlainRecord Plain(const ct::TagRecord& r, ct::CodePage page, Transliterate transliterate) {
  const size_t slash = r.Path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? r.Path : r.Path.substr(slash + 1);
  std::vector<std::string> folded = {
      ct::FoldUtf8(name),
      ct::FoldTagText(r.Title, page),
      ct::FoldTagText(r.Artist, page),
      ct::FoldTagText(r.Album, page),
      ct::FoldTagText(r.Genre, page),
      ct::FoldTagText(r.Comment, page),
      ct::FoldUtf8(r.Path),
  };
  PlainRecord plain{{}, r.Year};
  for (std::string& f : folded) {
    // A zero byte keeps a word from running on from a text into its transliteration.
    plain.fields.push_back(f + '\0' + transliterate(f));
  }
  for (size_t k = 1; k <= 5; ++k) plain.fields[0] += '\0' + plain.fields[k];
  return plain;
}

inline bool Holds(const PlainRecord& r, const ct::QueryTerm& term) {
  if (term.field == ct::SearchField::kYear) {
    return r.year >= term.first_year && r.year <= term.last_year;
  }
  const std::string& field = r.fields[static_cast<size_t>(term.field)];
  for (const std::string& text : term.texts) {
    if (field.find(text) != std::string::npos) return true;
  }
  return false;
}

inline std::vector<uint32_t> PlainSearch(const std::vector<PlainRecord>& records,
                                         const ct::Query& q) {
  std::vector<uint32_t> found;
  for (size_t i = 0; i < records.size(); ++i) {
    if (std::all_of(q.terms.begin(), q.terms.end(),
                    [&](const ct::QueryTerm& t) { return Holds(records[i], t) != t.exclude; })) {
      found.push_back(static_cast<uint32_t>(i));
    }
  }
  return found;
}

}  // namespace search_plain
