#include "client/chat/link_dialog.h"

#include "client/chat/chat_links.h"

namespace talvenor::chat {

std::optional<TLinkChoice> AskLink(IChatTabHost& host, const QString& selected) {
  const auto typed =
      host.AskText(QStringLiteral("Введите адрес"), QStringLiteral("Адрес сайта"), QString());
  if (!typed || typed->trimmed().isEmpty()) return std::nullopt;
  const auto name =
      host.AskText(QStringLiteral("Введите название ссылки"), QStringLiteral("Название"),
                   selected.isEmpty() ? *typed : selected);
  if (!name) return std::nullopt;
  const std::string address = LinkAddress(typed->toStdString());
  return TLinkChoice{QString::fromStdString(LinkTag(address, name->toStdString())), *name};
}

}  // namespace talvenor::chat
