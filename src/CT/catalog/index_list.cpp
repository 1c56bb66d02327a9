/*
 * Writes each value by shifts, so the bytes come out alike on every host and IndexListEntry can
 * read them back.
 */
#include "CT/catalog/index_list.h"

#include <cassert>

namespace ct {

namespace {
void PutWord(std::string& out, uint32_t v) {
  // 258 becomes the bytes 2, 1, 0, 0.
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}
}  // namespace

void IndexListAdd(IndexList& list, int32_t value) { PutWord(list, static_cast<uint32_t>(value)); }

std::string IndexListWithCount(std::string_view list) {
  std::string out;
  out.reserve(4 + list.size());
  // A 12-byte list gets the count 3.
  PutWord(out, static_cast<uint32_t>(list.size() / 4));
  out.append(list);
  return out;
}

}  // namespace ct
