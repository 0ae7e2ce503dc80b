#include "client/admin/directory/ldap_session.h"

#include <arpa/inet.h>
#include <ldap.h>
#include <sasl/sasl.h>
#include <sys/time.h>

#include <cstring>

#include "client/admin/directory/directory_error.h"
#include "common/text.h"

namespace talvenor::client::directory {

namespace {

// Where Debian keeps the system's trusted certificates, for a machine whose ldap.conf names
// none.
constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

timeval TimeVal(std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return tv;
}

bool NoAnswer(int rc) {
  return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT;
}

// GSSAPI needs no answers from a person: the ticket is the identity, and whatever the
// mechanism asks (the authorization name) takes its default.
int QuietInteract(LDAP*, unsigned, void*, void* prompts) {
  for (auto* p = static_cast<sasl_interact_t*>(prompts); p && p->id != SASL_CB_LIST_END; ++p) {
    p->result = p->defresult ? p->defresult : "";
    p->len = static_cast<unsigned>(std::strlen(static_cast<const char*>(p->result)));
  }
  return LDAP_SUCCESS;
}

std::string HostOf(const std::string& uri) {
  LDAPURLDesc* url = nullptr;
  if (ldap_url_parse(uri.c_str(), &url) != LDAP_URL_SUCCESS || !url) return {};
  std::string host = url->lud_host ? url->lud_host : "";
  ldap_free_urldesc(url);
  return host;
}

std::string SchemeOf(const std::string& uri) {
  const size_t colon = uri.find("://");
  return colon == std::string::npos ? std::string() : LowerCase(uri.substr(0, colon));
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  if (SameText(host, "localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in6_addr v6{};
  return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string LdapErrorText(int code, LDAP* ld) {
  std::string text = ldap_err2string(code);
  char* diagnostic = nullptr;
  if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
      diagnostic) {
    if (*diagnostic) text += std::string(" (") + diagnostic + ")";
    ldap_memfree(diagnostic);
  }
  return text;
}

TLdapSession::TLdapSession(const TBindSettings& s) : timeout_(s.Timeout) {
  const std::string scheme = SchemeOf(s.Uri);
  if (scheme != "ldap" && scheme != "ldaps")
    throw TDirectoryError(TDirectoryFault::Other,
                          "Адрес каталога \"" + s.Uri + "\" должен начинаться с ldap:// или ldaps://");
  const bool password = !s.BindName.empty();
  if (password && s.Password.empty())
    throw TDirectoryError(TDirectoryFault::BindRefused, "Не задан пароль для входа в каталог");
  Open(s.Uri);
  if (scheme == "ldaps") {
    encrypted_ = true;
    // AD refuses Kerberos signing and sealing inside TLS: TLS protects the connection there.
    if (!password) ldap_set_option(ld_, LDAP_OPT_X_SASL_SECPROPS, "maxssf=0");
  } else if (!password) {
    // Kerberos signs and seals the connection itself; AD would refuse that inside StartTLS.
  } else {
    const int rc = ldap_start_tls_s(ld_, nullptr, nullptr);
    if (rc == LDAP_SUCCESS) {
      encrypted_ = true;
    } else if (rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT) {
      const std::string why = LdapErrorText(rc, ld_);
      Close();
      throw TDirectoryError(TDirectoryFault::Unreachable,
                            "Сервер каталога " + s.Uri + " недоступен: " + why);
    } else if (!IsLoopbackHost(HostOf(s.Uri))) {
      const std::string why = LdapErrorText(rc, ld_);
      Close();
      throw TDirectoryError(TDirectoryFault::NoTls,
                            "Сервер каталога " + s.Uri +
                                " не установил защищенное соединение (StartTLS): " + why +
                                ". Пароль по открытому каналу не отправляется.");
    } else {
      // This computer's own server sees the password anyway: a fresh plain connection,
      // since a failed handshake leaves none.
      Close();
      Open(s.Uri);
    }
  }

  int rc = LDAP_SUCCESS;
  if (password) {
    berval cred{static_cast<ber_len_t>(s.Password.size()), const_cast<char*>(s.Password.data())};
    rc = ldap_sasl_bind_s(ld_, s.BindName.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  } else {
    rc = ldap_sasl_interactive_bind_s(ld_, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET,
                                      QuietInteract, nullptr);
  }
  if (rc == LDAP_SUCCESS) return;
  const std::string why = LdapErrorText(rc, ld_);
  Close();
  if (NoAnswer(rc))
    throw TDirectoryError(TDirectoryFault::Unreachable,
                          "Сервер каталога " + s.Uri + " недоступен: " + why);
  if (!password)
    throw TDirectoryError(TDirectoryFault::BindRefused,
                          "Вход в каталог по билету Kerberos не удался: " + why +
                              ". Введите имя и пароль.");
  if (rc == LDAP_INVALID_CREDENTIALS)
    throw TDirectoryError(TDirectoryFault::BindRefused,
                          "Каталог не принял имя или пароль: " + why);
  throw TDirectoryError(TDirectoryFault::BindRefused, "Вход в каталог не удался: " + why);
}

TLdapSession::~TLdapSession() {
  Close();
}

void TLdapSession::Open(const std::string& uri) {
  if (ldap_initialize(&ld_, uri.c_str()) != LDAP_SUCCESS || !ld_)
    throw TDirectoryError(TDirectoryFault::Other, "Неверный адрес каталога \"" + uri + "\"");
  const int version = LDAP_VERSION3;
  ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
  // AD refers to other domains' servers; those are read as domains of their own instead.
  ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  const timeval tv = TimeVal(timeout_);
  ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv);
  const int demand = LDAP_OPT_X_TLS_DEMAND;
  ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  char* ca_file = nullptr;
  char* ca_dir = nullptr;
  ldap_get_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, &ca_file);
  ldap_get_option(nullptr, LDAP_OPT_X_TLS_CACERTDIR, &ca_dir);
  if (!ca_file && !ca_dir) ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, kSystemCaFile);
  ldap_memfree(ca_file);
  ldap_memfree(ca_dir);
  const int server = 0;
  ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &server);
}

void TLdapSession::Close() {
  if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  ld_ = nullptr;
  encrypted_ = false;
}

}  // namespace talvenor::client::directory
