#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ct {

// Texts of records are 8-bit bytes in the tag code page (Windows-1251 unless the user chose
// another); these convert them for people and order them for lists.

// The code pages that tag texts may be read in.
enum class CodePage : uint8_t { kCp1251, kKoi8r, kCp1252, kLatin1, kUtf8 };

// The code page that the next scan or open gives its catalogue (InitTagList stamps it on every
// store it starts); Windows-1251 at start.
extern CodePage TagCodePage;

// The code page's name on the command line ("cp1251", "koi8-r", "cp1252", "latin1", "utf-8"),
// and the code page of such a name; false for any other.
std::string_view CodePageName(CodePage page);
bool CodePageOfName(std::string_view name, CodePage& page);

// A text of a record or of a tree node as people read it, in UTF-8: its bytes read in `page`.
// The program's own texts ("нет тега", "Неизвестный", "Дерево поиска", ...), which are
// Windows-1251 bytes whatever the page, are shown as themselves. In UTF-8, a byte that begins no
// character becomes U+FFFD; a byte that Windows-1251 or Windows-1252 leaves undefined becomes
// the control character of its own code.
std::string TagTextToUtf8(std::string_view text, CodePage page);

// UTF-8 text in `page`: a character the page has no byte for becomes '?', and so does a byte
// that begins no character.
std::string Utf8ToTagText(std::string_view text, CodePage page);

// Whether `text` is one of the program's own texts ("нет тега", "Неизвестный", "Безымянный",
// "вне жанров", "Дерево поиска", "Альбомы", "Сборники"), which are Windows-1251 bytes in every
// code page.
bool IsOwnText(std::string_view text);

// Whether `text` is well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, no
// sequence cut short.
bool IsUtf8(std::string_view text);

// Converts Windows-1251 bytes to UTF-8. The byte 98 hexadecimal, which Windows-1251 leaves
// undefined, becomes U+0098.
std::string Cp1251ToUtf8(std::string_view text);

// Converts UTF-8 to Windows-1251 bytes: Utf8ToTagText in Windows-1251. A character it has no byte
// for becomes '?', and so does a byte that begins no character.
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
