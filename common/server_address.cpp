#include "common/server_address.h"

#include <charconv>

namespace talvenor {

std::optional<uint16_t> ParsePort(std::string_view text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(port);
}

std::optional<TServerAddress> ParseServerAddress(std::string_view text, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<TServerAddress> {
    if (why) *why = reason;
    return std::nullopt;
  };
  TServerAddress a;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1)
      return fail("expected [ADDRESS] or [ADDRESS]:PORT");
    a.Host = std::string(text.substr(1, close - 1));
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return fail("expected [ADDRESS]:PORT");
  } else {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
      // Two colons or more: an IPv6 address without brackets, which has no room for a port.
      a.Host = std::string(text);
    } else {
      a.Host = std::string(text.substr(0, colon));
      rest = text.substr(colon);
    }
    if (a.Host.empty()) return fail("no host");
  }
  if (rest.empty()) return a;
  a.Port = ParsePort(rest.substr(1));
  if (!a.Port) return fail("the port must be a number from 1 to 65535");
  return a;
}

std::optional<TServerEndpoint> ServerEndpoint(std::string_view typed,
                                              std::string_view default_port) {
  const std::optional<TServerAddress> a = ParseServerAddress(typed);
  if (!a) return std::nullopt;
  const std::optional<uint16_t> port = a->Port ? a->Port : ParsePort(default_port);
  if (!port) return std::nullopt;
  return TServerEndpoint{a->Host, *port};
}

}  // namespace talvenor
