#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CT/iface/collation.h"

struct UCollator;

namespace platform {

// The locale whose collation the tree follows, as an ICU locale name ("ru_RU", "sr_Latn_RS"), for
// a locale name of the environment ("ru_RU.UTF-8", "de_DE@euro"): its language, script and
// territory, without code set or modifier. "C" for the C locale: "C", "POSIX", an empty name,
// and a name whose language is unknown.
std::string CollationLocaleOfName(std::string_view name);

// The same for a user whose environment holds these values (empty where unset), read as the Qt
// toolkit reads them for its default locale: the first of LC_ALL, LC_MESSAGES and LANG that is
// set, unless it is "C" or "POSIX", and then the first entry of LANGUAGE instead where that one
// names another language, script or territory.
std::string CollationLocale(std::string_view lc_all, std::string_view lc_messages,
                            std::string_view lang, std::string_view language);

// Tree node texts in the order of ICU's collator for one locale: case-sensitive, texts that are
// canonically equivalent equal, digits as text, punctuation and blanks counted, and the empty
// text before every other one; in the C locale, by code point. A sort makes one collation key
// per text and compares the keys' bytes.
class IcuCollation : public ct::Collation {
 public:
  // `locale` is an ICU locale name, or "C". A locale ICU has no rules for sorts by its root rules.
  explicit IcuCollation(const std::string& locale);
  ~IcuCollation() override;
  IcuCollation(const IcuCollation&) = delete;
  IcuCollation& operator=(const IcuCollation&) = delete;

  std::vector<int32_t> SortOrder(const std::vector<std::string_view>& texts,
                                 const std::vector<ct::CodePage>& pages) const override;

 private:
  // Appends the collation key of `utf8`, which is not empty, to `keys`; `wide` is room to
  // convert it in.
  void AppendKey(const std::string& utf8, std::u16string& wide, std::string& keys) const;

  UCollator* collator_ = nullptr;  // owned; null in the C locale
};

// The collation of the user's locale, from the environment as it is when first asked; made once
// and kept for the program's life.
const ct::Collation& UserCollation();

}  // namespace platform
