#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ct {

// Texts of records are Windows-1251 bytes; these convert them for people and order them for lists.

// Converts Windows-1251 bytes to UTF-8. The byte 98 hexadecimal, which Windows-1251 leaves
// undefined, becomes U+0098.
std::string Cp1251ToUtf8(std::string_view text);

// Converts UTF-8 to Windows-1251 bytes; a character Windows-1251 has no byte for becomes '?'.
// Used for the program's own fixed texts and for texts typed in tests and on the command line.
std::string Utf8ToCp1251(std::string_view text);

// The run time's CompareText: byte by byte, with a-z taken as A-Z and every other byte by its
// code. Returns the difference of the first differing codes, or, when one text is the start of
// the other, the difference of the lengths (the shorter first).
int32_t CompareText(std::string_view a, std::string_view b);

// The stable order of `keys` by CompareText: the indices of `keys`, those of smaller keys first
// and those of equal keys in their order in `keys`, as a stable sort with CompareText gives it.
// Costs what a sort of fixed-size integers does, however long the keys' common starts.
std::vector<int32_t> CompareTextOrder(const std::vector<std::string_view>& keys);

}  // namespace ct
