#pragma once
// A server as people type it: "host", "host:port", an IPv6 address alone or in brackets
// ("[::1]", "[::1]:11064"). A port typed with the address wins over a configured one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {

struct TServerAddress {
  std::string Host;              // without brackets
  std::optional<uint16_t> Port;  // none when none was typed
};

// A port from 1 to 65535, digits only.
std::optional<uint16_t> ParsePort(std::string_view text);

// None when the text cannot be an address (empty, no host, an unclosed bracket, a port that
// is not a number from 1 to 65535); `why`, when given, then says which in a few words.
std::optional<TServerAddress> ParseServerAddress(std::string_view text, std::string* why = nullptr);

struct TServerEndpoint {
  std::string Host;
  uint16_t Port = 0;
};
// Where to connect for what the user typed: its port, else `default_port`. None when the
// address or the port it ends up with is not valid.
std::optional<TServerEndpoint> ServerEndpoint(std::string_view typed,
                                              std::string_view default_port);

}  // namespace talvenor
