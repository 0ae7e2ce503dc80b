#pragma once
// The names that a remote call carries over HTTP; docs/protocol.md explains each of them.

#include <cstddef>
#include <string_view>

namespace talvenor::net {

// Calls are POSTed with this content type; anything else is refused (it also keeps a plain
// HTML form on some web page from reaching a module).
inline constexpr std::string_view kCallContentType = "application/x-talvenor-call";
inline constexpr std::string_view kResultContentType = "application/x-talvenor-result";

// The session the client carries; the response names the one to carry from then on
// (empty: carry none).
inline constexpr std::string_view kSessionHeader = "X-Talvenor-Session";
// "value" or "exception": an exception result carries its text as the body's value.
inline constexpr std::string_view kResultHeader = "X-Talvenor-Result";
// Marks the re-run of a parked call in the call's own fields; a client cannot send it.
inline constexpr std::string_view kRerunField = "$run";

// The status by which a module says that the session the call named does not exist (any
// more); the call did not run.
inline constexpr unsigned kStatusSessionLost = 410;

}  // namespace talvenor::net
