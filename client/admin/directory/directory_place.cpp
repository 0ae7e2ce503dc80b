#include "client/admin/directory/directory_place.h"

#include <ldap.h>
#include <netdb.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/text.h"

namespace talvenor::client::directory {

namespace {

std::string Option(int option) {
  char* value = nullptr;
  if (ldap_get_option(nullptr, option, &value) != LDAP_OPT_SUCCESS || !value) return {};
  std::string out = value;
  ldap_memfree(value);
  return out;
}

std::string DomainFromResolvConf() {
  std::ifstream in("/etc/resolv.conf");
  std::string line, search;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (key == "domain" && !value.empty()) return value;
    if (key == "search" && search.empty()) search = value;
  }
  return search;
}

}  // namespace

std::string MachineDomain() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* info = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &info) == 0 && info) {
      const std::string full = info->ai_canonname ? info->ai_canonname : "";
      freeaddrinfo(info);
      const size_t dot = full.find('.');
      if (dot != std::string::npos && dot + 1 < full.size()) return full.substr(dot + 1);
    }
    const std::string name = host;
    if (const size_t dot = name.find('.'); dot != std::string::npos && dot + 1 < name.size())
      return name.substr(dot + 1);
  }
  return DomainFromResolvConf();
}

TDirectoryPlace FindDirectory() {
  TDirectoryPlace place{Option(LDAP_OPT_URI), Option(LDAP_OPT_DEFBASE)};
  if (!place.Uri.empty()) return place;
  const std::string domain = MachineDomain();
  if (domain.empty()) return place;
  char* hosts = nullptr;
  if (ldap_domain2hostlist(domain.c_str(), &hosts) == LDAP_SUCCESS && hosts) {
    // "host:port host:port ..." in the order of the records' priorities and weights.
    std::istringstream list(hosts);
    std::string one;
    while (list >> one) place.Uri += (place.Uri.empty() ? "" : " ") + ("ldap://" + one);
    ldap_memfree(hosts);
  }
  return place;
}

}  // namespace talvenor::client::directory
