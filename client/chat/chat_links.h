#pragma once
// The rules for links in chat: which clicked addresses may be handed to the desktop, and
// the tag the link dialog writes into a message.

#include <optional>
#include <string>
#include <string_view>

namespace talvenor::chat {

// The address to open for a link target as the view reports it, or nothing. The view
// reports the address with the pair of double quotes the link dialog puts around it; they
// are dropped. Only http, https and mailto addresses are opened, whatever a peer's client
// put into the message.
std::optional<std::string> OpenableLink(std::string_view reported);

// The address the link dialog puts into a message: trimmed, with "http://" in front unless
// it already starts with a scheme that a link may have (http, https or mailto, in any
// letter case).
std::string LinkAddress(std::string_view typed);

// [URL="address"]name[/URL]. Characters that would end the address or the tag early are
// written percent-encoded.
std::string LinkTag(std::string_view address, std::string_view name);

}  // namespace talvenor::chat
