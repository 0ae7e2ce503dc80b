#include "client/admin/directory/distinguished_name.h"

#include <ldap.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/text.h"

namespace talvenor::client::directory {

namespace {

// Letters beyond ASCII as they are, not as hex escapes: these names are shown.
constexpr unsigned kReadable = LDAP_DN_FORMAT_LDAPV3 | LDAP_DN_PRETTY;

struct TDnFree {
  void operator()(LDAPDN dn) const { ldap_dnfree(dn); }
};
using TDnPtr = std::unique_ptr<LDAPRDN, TDnFree>;

TDnPtr Parse(std::string_view text) {
  if (text.empty()) return nullptr;
  LDAPDN dn = nullptr;
  const std::string copy(text);
  // LDAPv3 spelling; AD answers with it and so do the configuration files.
  if (ldap_str2dn(copy.c_str(), &dn, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !dn) return nullptr;
  return TDnPtr(dn);
}

std::string Taken(char* s) {
  std::string out = s ? s : "";
  ldap_memfree(s);
  return out;
}

}  // namespace

std::optional<std::string> FirstRdn(std::string_view dn) {
  const TDnPtr parsed = Parse(dn);
  if (!parsed || !parsed.get()[0]) return std::nullopt;
  char* s = nullptr;
  if (ldap_rdn2str(parsed.get()[0], &s, kReadable) != LDAP_SUCCESS) return std::nullopt;
  return Taken(s);
}

std::optional<std::string> FirstRdnValue(std::string_view dn) {
  const TDnPtr parsed = Parse(dn);
  if (!parsed || !parsed.get()[0]) return std::nullopt;
  std::string out;
  for (LDAPAVA** ava = parsed.get()[0]; *ava; ++ava) {
    if (!out.empty()) out += '+';
    out.append((*ava)->la_value.bv_val, (*ava)->la_value.bv_len);
  }
  return out;
}

std::optional<std::string> NormalDn(std::string_view dn) {
  const TDnPtr parsed = Parse(dn);
  if (!parsed) return std::nullopt;
  char* s = nullptr;
  if (ldap_dn2str(parsed.get(), &s, kReadable) != LDAP_SUCCESS)
    return std::nullopt;
  return UpperCase(Taken(s));
}

bool DnWithin(std::string_view dn, std::string_view base) {
  const TDnPtr a = Parse(dn), b = Parse(base);
  if (!a || !b) return false;
  const auto rdns = [](LDAPDN d) {
    std::vector<std::string> out;
    for (; *d; ++d) {
      char* s = nullptr;
      out.push_back(ldap_rdn2str(*d, &s, kReadable) == LDAP_SUCCESS ? UpperCase(Taken(s)) : "");
    }
    return out;
  };
  const std::vector<std::string> x = rdns(a.get()), y = rdns(b.get());
  return x.size() >= y.size() && std::equal(y.rbegin(), y.rend(), x.rbegin());
}

}  // namespace talvenor::client::directory
