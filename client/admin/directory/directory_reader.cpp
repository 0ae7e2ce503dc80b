#include "client/admin/directory/directory_reader.h"

#include <ldap.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "client/admin/directory/directory_error.h"
#include "client/admin/directory/distinguished_name.h"
#include "client/admin/directory/ldap_session.h"
#include "common/text.h"

namespace talvenor::client::directory {

namespace {

// AD marks the partitions that are domains with this bit of systemFlags.
constexpr long kDomainPartition = 2;

struct TMsgFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using TMsgPtr = std::unique_ptr<LDAPMessage, TMsgFree>;

timeval TimeVal(std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return tv;
}

std::vector<std::string> Values(LDAP* ld, LDAPMessage* entry, const char* attr) {
  std::vector<std::string> out;
  berval** v = ldap_get_values_len(ld, entry, attr);
  if (!v) return out;
  for (berval** p = v; *p; ++p) out.emplace_back((*p)->bv_val, (*p)->bv_len);
  ldap_value_free_len(v);
  return out;
}

std::string First(LDAP* ld, LDAPMessage* entry, const char* attr) {
  std::vector<std::string> v = Values(ld, entry, attr);
  return v.empty() ? std::string() : std::move(v.front());
}

std::string DnOf(LDAP* ld, LDAPMessage* entry) {
  char* dn = ldap_get_dn(ld, entry);
  std::string out = dn ? dn : "";
  ldap_memfree(dn);
  return out;
}

[[noreturn]] void Fail(int rc, LDAP* ld, const std::string& what) {
  const std::string why = LdapErrorText(rc, ld);
  if (rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT)
    throw TDirectoryError(TDirectoryFault::Unreachable, "Сервер каталога не отвечает: " + why);
  if (rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_INSUFFICIENT_ACCESS)
    throw TDirectoryError(TDirectoryFault::Unreadable, "Не удалось прочитать " + what + ": " + why);
  throw TDirectoryError(TDirectoryFault::Other, "Ошибка чтения " + what + ": " + why);
}

// One base-level read; null when the entry is not there or may not be read.
TMsgPtr ReadEntry(TLdapSession& s, const std::string& dn, const char* const* attrs) {
  LDAPMessage* res = nullptr;
  timeval tv = TimeVal(s.Timeout());
  const int rc = ldap_search_ext_s(s.Handle(), dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)",
                                   const_cast<char**>(attrs), 0, nullptr, nullptr, &tv, 1, &res);
  TMsgPtr msg(res);
  if (rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT) Fail(rc, s.Handle(), "корневую запись каталога");
  if (rc != LDAP_SUCCESS) return nullptr;
  return msg;
}

bool IsBelowAny(const std::string& dn, const std::vector<std::string>& bases) {
  return std::any_of(bases.begin(), bases.end(),
                     [&](const std::string& b) { return !b.empty() && DnWithin(dn, b); });
}

}  // namespace

TDirectoryReader::TDirectoryReader(TLdapSession& session, int page_size)
    : session_(session), page_size_(std::max(page_size, 1)) {}

std::vector<std::string> TDirectoryReader::Domains(const std::string& base) {
  if (!base.empty()) {
    if (!NormalDn(base))
      throw TDirectoryError(TDirectoryFault::Other, "\"" + base + "\" не является именем контейнера каталога");
    return {base};
  }
  LDAP* ld = session_.Handle();
  static const char* const kRootAttrs[] = {"rootDomainNamingContext", "defaultNamingContext",
                                           "namingContexts", "configurationNamingContext",
                                           "schemaNamingContext", nullptr};
  const TMsgPtr root = ReadEntry(session_, "", kRootAttrs);
  LDAPMessage* e = root ? ldap_first_entry(ld, root.get()) : nullptr;
  if (!e)
    throw TDirectoryError(TDirectoryFault::Other,
                          "Каталог не показал свою корневую запись: укажите базу поиска");
  std::string forest = First(ld, e, "rootDomainNamingContext");
  const std::string configuration = First(ld, e, "configurationNamingContext");
  const std::vector<std::string> special = {configuration, First(ld, e, "schemaNamingContext")};

  std::vector<std::string> domains;
  if (!configuration.empty()) {
    // The partitions are readable to every signed-in AD user; elsewhere there are none.
    static const char* const kPartAttrs[] = {"nCName", "systemFlags", nullptr};
    const std::string partitions = "CN=Partitions," + configuration;
    LDAPMessage* res = nullptr;
    timeval tv = TimeVal(session_.Timeout());
    const int rc = ldap_search_ext_s(ld, partitions.c_str(), LDAP_SCOPE_ONELEVEL,
                                     "(&(objectClass=crossRef)(nCName=*))",
                                     const_cast<char**>(kPartAttrs), 0, nullptr, nullptr, &tv, 0, &res);
    const TMsgPtr parts(res);
    if (rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT) Fail(rc, ld, "разделы каталога");
    if (rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED)
      for (LDAPMessage* p = ldap_first_entry(ld, res); p; p = ldap_next_entry(ld, p)) {
        const std::string flags = First(ld, p, "systemFlags");
        if (!flags.empty() && (std::strtol(flags.c_str(), nullptr, 10) & kDomainPartition))
          domains.push_back(First(ld, p, "nCName"));
      }
  }
  if (domains.empty())
    for (std::string& nc : Values(ld, e, "namingContexts"))
      if (!IsBelowAny(nc, special)) domains.push_back(std::move(nc));
  if (forest.empty()) forest = First(ld, e, "defaultNamingContext");
  if (forest.empty() && !domains.empty()) forest = domains.front();
  if (forest.empty())
    throw TDirectoryError(TDirectoryFault::Other,
                          "Каталог не назвал ни одного домена: укажите базу поиска");

  std::vector<std::string> out = {forest};
  std::sort(domains.begin(), domains.end());
  for (std::string& d : domains)
    if (NormalDn(d) != NormalDn(forest) &&
        std::none_of(out.begin(), out.end(), [&](const std::string& o) { return NormalDn(o) == NormalDn(d); }))
      out.push_back(std::move(d));
  return out;
}

TDirectoryListing TDirectoryReader::List(const std::string& dn) {
  LDAP* ld = session_.Handle();
  static const char* const kAttrs[] = {"objectClass", "objectCategory", "cn",
                                       "displayName", "mail",           "telephoneNumber",
                                       "sAMAccountName", nullptr};
  const std::string what = "контейнер \"" + FirstRdnValue(dn).value_or(dn) + "\"";
  TDirectoryListing out;
  berval cookie{0, nullptr};
  while (true) {
    LDAPControl* page = nullptr;
    if (ldap_create_page_control(ld, page_size_, cookie.bv_val ? &cookie : nullptr, 0, &page) !=
        LDAP_SUCCESS) {
      ber_memfree(cookie.bv_val);
      throw TDirectoryError(TDirectoryFault::Other, "Ошибка чтения " + what);
    }
    LDAPControl* controls[] = {page, nullptr};
    LDAPMessage* res = nullptr;
    timeval tv = TimeVal(session_.Timeout());
    const int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_ONELEVEL, "(objectClass=*)",
                                     const_cast<char**>(kAttrs), 0, controls, nullptr, &tv, 0, &res);
    ldap_control_free(page);
    ber_memfree(cookie.bv_val);
    cookie = {0, nullptr};
    const TMsgPtr msg(res);
    const bool limited = rc == LDAP_SIZELIMIT_EXCEEDED || rc == LDAP_ADMINLIMIT_EXCEEDED;
    if (rc != LDAP_SUCCESS && !limited) Fail(rc, ld, what);

    for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
      TDirectoryEntry entry;
      entry.Dn = DnOf(ld, e);
      entry.Rdn = FirstRdn(entry.Dn).value_or(entry.Dn);
      entry.Caption = FirstRdnValue(entry.Dn).value_or(entry.Dn);
      const TObjectKind kind = KindOf(Values(ld, e, "objectClass"), First(ld, e, "objectCategory"));
      entry.ObjType = kind.ObjType;
      entry.IsContainer = kind.IsContainer;
      entry.IsPerson = kind.IsPerson;
      if (!kind.IsContainer) {
        entry.CommonName = First(ld, e, "cn");
        entry.SamAccountName = First(ld, e, "sAMAccountName");
      }
      if (kind.ObjType == otUser) {
        entry.FullName = First(ld, e, "displayName");
        if (entry.FullName.empty()) entry.FullName = entry.CommonName;
        entry.Email = First(ld, e, "mail");
        entry.Phone = First(ld, e, "telephoneNumber");
      }
      out.Entries.push_back(std::move(entry));
    }
    if (limited) {
      out.Truncated = true;
      break;
    }
    LDAPControl** returned = nullptr;
    int err = LDAP_SUCCESS;
    if (ldap_parse_result(ld, res, &err, nullptr, nullptr, nullptr, &returned, 0) != LDAP_SUCCESS)
      break;
    LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr);
    ber_int_t estimate = 0;
    if (response) ldap_parse_pageresponse_control(ld, response, &estimate, &cookie);
    ldap_controls_free(returned);
    if (!cookie.bv_val || cookie.bv_len == 0) break;
  }
  ber_memfree(cookie.bv_val);
  std::stable_sort(out.Entries.begin(), out.Entries.end(),
                   [](const TDirectoryEntry& a, const TDirectoryEntry& b) {
                     if (a.IsContainer != b.IsContainer) return a.IsContainer;
                     return LowerCase(a.Caption) < LowerCase(b.Caption);
                   });
  return out;
}

}  // namespace talvenor::client::directory
