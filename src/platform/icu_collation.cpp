#include "platform/icu_collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace platform {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A locale name taken apart; an empty language stands for the C locale.
struct LocaleParts {
  std::string language, script, territory;
  bool operator==(const LocaleParts&) const = default;
};

LocaleParts Split(std::string_view name) {
  // The code set and the modifier say nothing of the order.
  name = name.substr(0, name.find_first_of(".@"));
  std::vector<std::string_view> tags;
  while (!name.empty()) {
    const size_t end = name.find_first_of("_-");
    tags.push_back(name.substr(0, end));
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
  }
  LocaleParts parts;
  if (tags.empty() || tags[0].size() < 2 || tags[0].size() > 3 ||
      !std::all_of(tags[0].begin(), tags[0].end(), IsLetter)) {
    return parts;
  }
  for (char c : tags[0]) parts.language += Lower(c);
  // A language ICU does not know is no language at all, as for the toolkit.
  if (*uloc_getISO3Language(parts.language.c_str()) == '\0') return {};
  size_t next = 1;
  if (next < tags.size() && tags[next].size() == 4 &&
      std::all_of(tags[next].begin(), tags[next].end(), IsLetter)) {
    parts.script += Upper(tags[next][0]);
    for (char c : tags[next].substr(1)) parts.script += Lower(c);
    ++next;
  }
  if (next < tags.size()) {
    for (char c : tags[next]) parts.territory += Upper(c);
    // POSIX is a variant written where the territory goes.
    if (parts.territory == "POSIX") parts.territory.clear();
  }
  return parts;
}

std::string IcuName(const LocaleParts& parts) {
  if (parts.language.empty()) return "C";
  std::string name = parts.language;
  if (!parts.script.empty()) name += "_" + parts.script;
  if (!parts.territory.empty()) name += "_" + parts.territory;
  return name;
}

// Whether `maybe` says something that `known` does not: another language, or a script or
// territory where `known` has none or another.
bool Contradicts(std::string_view maybe, std::string_view known) {
  if (maybe.empty()) return false;
  const LocaleParts m = Split(maybe), k = Split(known);
  return m.language != k.language || (!m.script.empty() && m.script != k.script) ||
         (!m.territory.empty() && m.territory != k.territory);
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string CollationLocaleOfName(std::string_view name) { return IcuName(Split(name)); }

std::string CollationLocale(std::string_view lc_all, std::string_view lc_messages,
                            std::string_view lang, std::string_view language) {
  std::string_view name = !lc_all.empty() ? lc_all : !lc_messages.empty() ? lc_messages : lang;
  if (name.empty() || name == "C" || name == "POSIX") return "C";
  const std::string_view first = language.substr(0, language.find(':'));
  if (Contradicts(first, name)) name = first;
  return CollationLocaleOfName(name);
}

IcuCollation::IcuCollation(const std::string& locale) {
  if (locale == "C") return;
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) {
    if (collator_ != nullptr) ucol_close(collator_);
    collator_ = nullptr;
    return;
  }
  // Case-sensitive (the locale's own strength, tertiary but for a few languages), canonically
  // equivalent texts equal, digits compared as text, punctuation not ignored.
  const struct {
    UColAttribute attribute;
    UColAttributeValue value;
  } kAttributes[] = {{UCOL_NORMALIZATION_MODE, UCOL_ON},
                     {UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH},
                     {UCOL_NUMERIC_COLLATION, UCOL_OFF},
                     {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE}};
  for (const auto& a : kAttributes) {
    status = U_ZERO_ERROR;
    ucol_setAttribute(collator_, a.attribute, a.value, &status);
  }
}

IcuCollation::~IcuCollation() {
  if (collator_ != nullptr) ucol_close(collator_);
}

void IcuCollation::AppendKey(const std::string& utf8, std::u16string& wide,
                             std::string& keys) const {
  // UTF-16 takes no more units than UTF-8 takes bytes.
  wide.resize(utf8.size());
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) length = 0;
  const size_t at = keys.size();
  size_t room = 16 + 3 * static_cast<size_t>(length);
  keys.resize(at + room);
  int32_t size =
      ucol_getSortKey(collator_, wide.data(), length, reinterpret_cast<uint8_t*>(keys.data() + at),
                      static_cast<int32_t>(room));
  if (size > static_cast<int32_t>(room)) {
    room = static_cast<size_t>(size);
    keys.resize(at + room);
    size =
        ucol_getSortKey(collator_, wide.data(), length,
                        reinterpret_cast<uint8_t*>(keys.data() + at), static_cast<int32_t>(room));
  }
  // The key ends in a zero byte, which no key holds elsewhere: without it, a key that starts a
  // longer one still comes first.
  keys.resize(at + (size > 0 ? static_cast<size_t>(size) - 1 : 0));
}

std::vector<int32_t> IcuCollation::SortOrder(const std::vector<std::string_view>& texts,
                                             const std::vector<ct::CodePage>& pages) const {
  const size_t count = texts.size();
  std::vector<int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  if (count < 2) return order;
  // Only the keys are kept while the sort runs, one after another in one buffer: the sort of the
  // largest sibling group (every album of a large catalogue) holds no converted copy of every
  // name besides, nor an allocation per key.
  std::string keys;
  std::vector<size_t> key_end(count);
  std::u16string wide;
  for (size_t i = 0; i < count; ++i) {
    const std::string shown =
        ct::TagTextToUtf8(texts[i], i < pages.size() ? pages[i] : ct::CodePage::kCp1251);
    // An empty text keeps the empty key, which comes first: the collator ranks the empty text
    // before every other one, also one whose characters all collate as nothing (a soft hyphen, a
    // control character), whose key still holds the separators of its levels.
    if (collator_ == nullptr) {
      // The code-point order is the byte order of UTF-8.
      keys += shown;
    } else if (!shown.empty()) {
      AppendKey(shown, wide, keys);
    }
    key_end[i] = keys.size();
  }
  auto key = [&](int32_t i) {
    const size_t begin = i == 0 ? 0 : key_end[i - 1];
    return std::string_view(keys.data() + begin, key_end[i] - begin);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return key(a) < key(b); });
  return order;
}

const ct::Collation& UserCollation() {
  static const IcuCollation collation(
      CollationLocale(Env("LC_ALL"), Env("LC_MESSAGES"), Env("LANG"), Env("LANGUAGE")));
  return collation;
}

}  // namespace platform
