#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CT/text.h"

namespace ct {

// Texts as the search compares them: "folded". Folding takes a text as people read it (the tag
// bytes through the catalogue's code page, a path or a typed word as UTF-8), lowers the case,
// takes Latin letters with diacritics and ligatures to their bare ASCII letters ("Björk" is
// "bjork", "ß" is "ss"), "ё" to "е", drops combining marks, and turns every blank and control
// character into one blank, runs of them into one, none at either end. Two texts hold each other
// as people would say "this one is in that one" exactly when their folded forms do.
//
// The folded form is a string of units, one byte per ASCII character and per Cyrillic letter
// "а" to "я" (80 to 9F hexadecimal), three or four bytes for any other character (a lead byte
// F0 to FF, then bytes A0 to EF). No unit is zero, and a byte search for one folded text in
// another finds only whole characters, so a plain byte search is a character search.

// The first byte of the Cyrillic letters "а" to "я" in a folded text.
constexpr unsigned char kFoldedCyrillicA = 0x80;

// Appends the folded form of `text`, a record's tag text in `page`, to `out`. The program's own
// texts ("нет тега", ...) fold as the Windows-1251 bytes they are in every page.
void AppendFoldedTagText(std::string_view text, CodePage page, std::string& out);
// The same for UTF-8 text (a path, a typed word); a byte that begins no character is U+FFFD.
// With `keep_leading_blank`, blanks at the start are one blank rather than none, as for a file
// name that follows its folder.
void AppendFoldedUtf8(std::string_view text, std::string& out, bool keep_leading_blank = false);

std::string FoldTagText(std::string_view text, CodePage page);
std::string FoldUtf8(std::string_view text);

// Whether the folded text holds a Russian letter, which its transliteration would change.
bool HasRussianLetter(std::string_view folded);

// Appends the Latin transliteration of the folded text `folded` to `out`, folded: ICU's
// "Russian-Latin/BGN" followed by "Latin-ASCII" and "Lower", without the primes that mark the
// soft and hard signs and the dots that part letters ("Цой" is "tsoy", "Жуки" "zhuki",
// "Любовь" "lyubov"). Characters other than Russian letters stay as they are. Safe to call
// from several threads at once.
void AppendTransliteration(std::string_view folded, std::string& out);
// The same computed by ICU's transliterator for the whole text, which AppendTransliteration
// answers from a table of ICU's answers for each letter after each other one: the reference for
// that table.
std::string IcuTransliteration(std::string_view folded);

// The folded text typed in the other keyboard layout: every key of the US layout that carries a
// Russian letter in the Russian one becomes that letter ("rbyj" is "кино"); LatinKeysToRussian.
// RussianKeysToLatin goes the other way ("лштщ" is "kino"). Other characters stay.
std::string LatinKeysToRussian(std::string_view folded);
std::string RussianKeysToLatin(std::string_view folded);

// A folded text as UTF-8, for showing and for the benchmark's other engines.
std::string FoldedToUtf8(std::string_view folded);

}  // namespace ct
