#pragma once
// Distinguished names taken apart by OpenLDAP's parser, never by looking for commas: a
// comma, a plus, quotes or Cyrillic inside a value stay part of that value.

#include <optional>
#include <string>
#include <string_view>

namespace talvenor::client::directory {

// The first relative name as the directory spells it ("CN=Иванов\, Иван"); nothing when
// `dn` is not a distinguished name or is empty.
std::optional<std::string> FirstRdn(std::string_view dn);

// The value of the first relative name, unescaped ("Иванов, Иван"); the values of a
// multi-valued one are joined with "+". Nothing as above.
std::optional<std::string> FirstRdnValue(std::string_view dn);

// `dn` in one spelling (attribute names in upper case, values escaped alike), for comparing
// two names; nothing when it is not a distinguished name.
std::optional<std::string> NormalDn(std::string_view dn);

// True when `dn` is `base` or lies below it (both compared in their normal spelling).
bool DnWithin(std::string_view dn, std::string_view base);

}  // namespace talvenor::client::directory
