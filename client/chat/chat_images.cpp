#include "client/chat/chat_images.h"

#include <QString>

#include "client/chat/smile_images.h"

namespace talvenor::chat {

namespace {

QIcon Themed(const char* theme, const char* own) {
  const QIcon fallback(QStringLiteral(":/chat-icons/%1.svg").arg(QLatin1String(own)));
  return theme ? QIcon::fromTheme(QLatin1String(theme), fallback) : fallback;
}

QImage Drawn(const char* own) {
  return QIcon(QStringLiteral(":/chat-icons/%1.svg").arg(QLatin1String(own)))
      .pixmap(16, 16)
      .toImage();
}

}  // namespace

namespace {

QIcon MakeTreeIcon(TChatImage image) {
  switch (image) {
    case ciRoot: return Themed("system-users", "users-root");
    case ciFolderClosed: return Themed("folder", "folder");
    case ciFolderOpen: return Themed("folder-open", "folder-open");
    case ciUserOffline: return Themed("user-offline", "user-offline");
    case ciUserOnline: return Themed("user-available", "user-online");
    case ciUserBusy: return Themed("user-busy", "user-busy");
    case ciUserAway: return Themed("user-away", "user-away");
  }
  return {};
}

}  // namespace

QIcon ChatTreeIcon(TChatImage image) {
  // Made once: a tree of thousands of users asks for them at every rebuild, and an icon that
  // is shared is drawn once.
  static const QIcon icons[] = {MakeTreeIcon(ciRoot),       MakeTreeIcon(ciFolderClosed),
                                MakeTreeIcon(ciFolderOpen), MakeTreeIcon(ciUserOffline),
                                MakeTreeIcon(ciUserOnline), MakeTreeIcon(ciUserBusy),
                                MakeTreeIcon(ciUserAway)};
  const auto i = static_cast<size_t>(image);
  return i < std::size(icons) ? icons[i] : QIcon();
}

QIcon ChatIcon(TChatIcon icon) {
  switch (icon) {
    case TChatIcon::Bold: return Themed("format-text-bold", "format-bold");
    case TChatIcon::Italic: return Themed("format-text-italic", "format-italic");
    case TChatIcon::Underline: return Themed("format-text-underline", "format-underline");
    case TChatIcon::Strike: return Themed("format-text-strikethrough", "format-strike");
    case TChatIcon::Link: return Themed("insert-link", "insert-link");
    case TChatIcon::Quote: return Themed("format-text-blockquote", "format-quote");
    case TChatIcon::History: return Themed("document-open-recent", "history");
    case TChatIcon::OnlyActive: return Themed("view-filter", "only-active");
    case TChatIcon::GroupMessage: return Themed("mail-send", "group-message");
    case TChatIcon::CloseAll: return Themed("tab-close-other", "close-all");
    case TChatIcon::Expand: return Themed("expand-all", "expand");
    case TChatIcon::Collapse: return Themed("collapse-all", "collapse");
    // White glyphs for the alert's dark title bar: always our own.
    case TChatIcon::AlertClose: return Themed(nullptr, "alert-close");
    case TChatIcon::AlertPrevious: return Themed(nullptr, "alert-previous");
    case TChatIcon::AlertNext: return Themed(nullptr, "alert-next");
  }
  return {};
}

QImage ConversationPicture(QStringView name) {
  if (name == u"iam") return Drawn("iam");
  if (name == u"from") return Drawn("from");
  QImage smile;
  smile.loadFromData(SmilePng(name), "PNG");
  return smile;
}

}  // namespace talvenor::chat
