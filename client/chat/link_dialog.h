#pragma once
// The link button of a conversation: asks for an address and then for the link's name, and
// makes the tag that goes into the message.

#include <QString>

#include <optional>

#include "client/chat/chat_tab_host.h"

namespace talvenor::chat {

struct TLinkChoice {
  QString Tag;   // [URL="address"]name[/URL]
  QString Name;  // selected in the input box afterwards
};

// Asks "Введите адрес" ("Адрес сайта", empty), then "Введите название ссылки" ("Название",
// the selected text, or the address as typed when nothing is selected). Nothing when the
// user cancels either prompt or gives no address.
std::optional<TLinkChoice> AskLink(IChatTabHost& host, const QString& selected);

}  // namespace talvenor::chat
